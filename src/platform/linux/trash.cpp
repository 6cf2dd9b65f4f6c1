// The freedesktop.org Trash. Items on the file system of the home Trash are moved by this file
// itself, from a folder held open and with the restore note written in full before the move;
// items elsewhere go to their file system's own Trash through GIO. Listing and putting back read
// the Trash folders themselves (the home Trash and those at the top of each mounted file system),
// so they need no other process.
#include "platform/trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "core/env.hpp"
#include "core/path.hpp"
#include "core/text.hpp"

namespace pocavel::platform {

namespace {

constexpr std::size_t kNameMax = 255;
constexpr std::string_view kNoteSuffix = ".trashinfo";
// GIO fills its note through a temporary "NOTE.XXXXXX" and ignores a failure to create it, which
// leaves an empty note. Room is also kept for its ".N" suffix when the name is already trashed.
constexpr std::size_t kGioTemporarySuffix = 7;
constexpr std::size_t kGioCollisionRoom = 4;
constexpr std::size_t kGioLongestName = kNameMax - kNoteSuffix.size() - kGioTemporarySuffix - kGioCollisionRoom;

std::string env_or_empty(const char* name) { return env::raw(name).value_or(""); }

bool same_path(std::string_view a, std::string_view b) { return path::components(a) == path::components(b); }

// Where the home Trash lives, read now (not cached), so a changed HOME is honoured.
Result<std::string> data_home() {
    std::string data = env_or_empty("XDG_DATA_HOME");
    if (!data.empty() && data.starts_with('/')) return data;
    std::string home = env_or_empty("HOME");
    if (!home.starts_with('/')) return fail("HOME is not an absolute path");
    return path::join(home, ".local/share");
}

// Like GLib, every missing folder on the way to the Trash is private to the user.
Result<UniqueFd> open_or_make_data_home(const std::string& data) {
    if (auto fd = open_dir(data)) return fd;
    std::string prefix;
    for (const auto& part : path::components(data)) {
        prefix += "/" + part;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return fail(prefix + ": " + path::error_text(errno));
    }
    return open_dir(data);
}

Result<UniqueFd> open_or_make_private_dir(int base_fd, const char* name) {
    if (::mkdirat(base_fd, name, 0700) != 0 && errno != EEXIST) return fail(path::error_text(errno));
    UniqueFd fd(::openat(base_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fail(path::error_text(errno));
    return fd;
}

struct HomeTrash {
    std::string files_path;
    std::string info_path;
    UniqueFd files;
    UniqueFd info;
};

// "Trash", "files" and "info" are never followed when they are links.
Result<HomeTrash> open_home_trash() {
    auto data = data_home();
    if (!data) return fail(data.error());
    auto data_fd = open_or_make_data_home(*data);
    if (!data_fd) return fail("cannot open " + *data + ": " + data_fd.error());
    std::string trash = path::join(*data, "Trash");
    auto trash_fd = open_or_make_private_dir(data_fd->get(), "Trash");
    if (!trash_fd) return fail("cannot open " + trash + ": " + trash_fd.error());
    HomeTrash home{path::join(trash, "files"), path::join(trash, "info"), UniqueFd(), UniqueFd()};
    auto files = open_or_make_private_dir(trash_fd->get(), "files");
    if (!files) return fail("cannot open " + home.files_path + ": " + files.error());
    auto info = open_or_make_private_dir(trash_fd->get(), "info");
    if (!info) return fail("cannot open " + home.info_path + ": " + info.error());
    home.files = std::move(*files);
    home.info = std::move(*info);
    return home;
}

// GIO's names for a second, third, ... item of the same name: the number goes before the first dot.
std::string trash_name(const std::string& name, int id) {
    if (id == 1) return name;
    auto dot = name.find('.');
    if (dot == std::string::npos) return name + "." + std::to_string(id);
    return name.substr(0, dot) + "." + std::to_string(id) + name.substr(dot);
}

// Path escaped as GIO escapes it (every byte but unreserved characters and "/"), the date in
// local time as GIO writes it, so file managers and trash tools read it alike.
std::string restore_note(const std::string& original_path) {
    std::unique_ptr<char, decltype(&g_free)> escaped(g_uri_escape_string(original_path.c_str(), "/", FALSE), &g_free);
    const std::string date = text::local_time(std::time(nullptr), "%Y-%m-%dT%H:%M:%S");
    return std::string("[Trash Info]\nPath=") + escaped.get() + "\nDeletionDate=" + date + "\n";
}

Result<void> check_identity(const TrashRequest& request) {
    auto item = link_info_at(request.parent_fd, request.name);
    if (!item) return fail(path::error_text(item.error()));
    if (item->device != request.dev || item->inode != request.ino) {
        return fail("the item was replaced after it was checked; nothing was moved");
    }
    return {};
}

bool file_holds(int dir_fd, const std::string& name, std::string_view expected) {
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    std::string bytes(expected.size() + 1, '\0');
    ssize_t n = ::pread(fd.get(), bytes.data(), bytes.size(), 0);
    return n == static_cast<ssize_t>(expected.size()) && std::string_view(bytes.data(), expected.size()) == expected;
}

int rename_no_replace(int from_fd, const std::string& from, int to_fd, const std::string& to) {
    if (::renameat2(from_fd, from.c_str(), to_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // File systems without the flag report EINVAL; the name was reserved by its note anyway.
    if (errno != EINVAL) return errno;
    return ::renameat(from_fd, from.c_str(), to_fd, to.c_str()) == 0 ? 0 : errno;
}

struct MoveFailure {
    int err = 0;  // EXDEV: the item lives on another file system than the home Trash
    std::string text;
};

std::expected<std::string, MoveFailure> move_into_home_trash(const HomeTrash& trash, const TrashRequest& request) {
    const std::string note = restore_note(request.original_path);
    for (int id = 1;; ++id) {
        std::string name = trash_name(request.name, id);
        std::string note_name = name + std::string(kNoteSuffix);
        UniqueFd fd(::openat(trash.info.get(), note_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0600));
        if (!fd && errno == EEXIST) continue;
        if (!fd) return std::unexpected(MoveFailure{errno, path::error_text(errno)});

        // Synced later, once for a whole request (sync_trash_notes).
        int err = 0;
        if (!write_all(fd.get(), note)) err = errno;
        if (!fd.reset() && err == 0) err = errno;
        auto drop_note = [&] { ::unlinkat(trash.info.get(), note_name.c_str(), 0); };
        if (err != 0) {
            drop_note();
            return std::unexpected(MoveFailure{err, "the restore note could not be written: " + path::error_text(err)});
        }
        if (auto same = check_identity(request); !same) {
            drop_note();
            return std::unexpected(MoveFailure{0, same.error()});
        }
        err = rename_no_replace(request.parent_fd, request.name, trash.files.get(), name);
        if (err == EEXIST || err == ENOTEMPTY) {  // an item without a note holds the name
            drop_note();
            continue;
        }
        if (err != 0) {
            drop_note();
            return std::unexpected(MoveFailure{err, path::error_text(err)});
        }

        std::string moved_to = path::join(trash.files_path, name);
        if (!file_holds(trash.info.get(), note_name, note)) {
            return std::unexpected(MoveFailure{0, "the item was moved to " + moved_to + ", but its restore note " +
                                                      path::join(trash.info_path, note_name) + " does not name " +
                                                      request.original_path});
        }
        return moved_to;
    }
}

// GLib reads HOME and XDG_DATA_HOME once per process and keeps the answer, and the Trash folder
// is derived from them. If either changed since (tests switching HOME, a host that rewrites its
// environment), GIO would move the item into the wrong user's Trash, so refuse instead.
Result<void> check_gio_trash_location_current() {
    std::string home = env_or_empty("HOME");
    std::string data = env_or_empty("XDG_DATA_HOME");
    if (data.empty()) data = path::join(home, ".local/share");
    if (!same_path(home, g_get_home_dir()) || !same_path(data, g_get_user_data_dir())) {
        return fail("the home folder changed after this process first used the Trash (now " + home +
                    ", Trash below " + g_get_user_data_dir() + "); restart Pocavel");
    }
    return {};
}

// GIO picks the Trash of the item's own file system. It addresses the item by path, so the
// identity check right before narrows a swap on the way to a moment instead of closing it.
Result<std::string> move_with_gio(const TrashRequest& request) {
    if (request.name.size() > kGioLongestName) {
        return fail("the name is too long for a restore note in the Trash of its file system (" +
                    std::to_string(request.name.size()) + " bytes, at most " + std::to_string(kGioLongestName) +
                    "); nothing was moved");
    }
    if (auto current = check_gio_trash_location_current(); !current) return fail(current.error());
    if (auto same = check_identity(request); !same) return fail(same.error());
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(request.original_path.c_str()),
                                                          &g_object_unref);
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail(message);
    }
    return "the Trash of the file system holding " + path::parent(request.original_path);
}

}  // namespace

Result<PinnedItem> pin_item(const std::string& path) {
    auto parts = path::components(path);
    if (!path.starts_with('/') || parts.empty()) return fail(path::error_text(EINVAL));
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current) return fail(path::error_text(errno));
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "..") return fail(path::error_text(EINVAL));
        UniqueFd next(::openat(current.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // With O_DIRECTORY a link on the way reports ENOTDIR; name it as the link it is.
            int err = errno;
            if (auto info = link_info_at(current.get(), parts[i]); info && info->is_symlink()) err = ELOOP;
            return fail(path::error_text(err));
        }
        current = std::move(next);
    }
    if (parts.back() == "..") return fail(path::error_text(EINVAL));
    return PinnedItem{std::move(current), parts.back()};
}

Result<std::string> move_to_trash(const TrashRequest& request) {
    auto trash = open_home_trash();
    if (!trash) return fail(trash.error());
    auto files = open_file_info(trash->files.get());
    if (!files) return fail(path::error_text(files.error()));
    if (files->device != request.dev) return move_with_gio(request);

    auto moved = move_into_home_trash(*trash, request);
    if (moved) return *moved;
    // The same device number, yet another mount (a bind mount): that mount's own Trash.
    if (moved.error().err == EXDEV) return move_with_gio(request);
    return fail(moved.error().text);
}

Result<void> sync_trash_notes() {
    auto trash = open_home_trash();
    if (!trash) return fail(trash.error());
    if (::syncfs(trash->info.get()) != 0) return fail(path::error_text(errno));
    return {};
}

namespace {

// A restore note is a few lines; anything far larger is not one.
constexpr std::uint64_t kLongestNote = 64 * 1024;
// directorysizes holds one short line per trashed folder.
constexpr std::uint64_t kLongestSizesFile = 16 * 1024 * 1024;

// An absolute path that names exactly one place as written: no "." or ".." parts to resolve.
bool plain_absolute(const std::string& p) {
    if (!p.starts_with('/') || p.find('\0') != std::string::npos) return false;
    for (const auto& part : path::components(p)) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

// A relative path below a mount's top, with nothing that could climb out of it.
bool plain_relative(const std::string& p) {
    if (p.empty() || p.starts_with('/') || p.find('\0') != std::string::npos) return false;
    for (std::string_view rest = p; !rest.empty();) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    return true;
}

// A name inside one folder of the Trash, as an item or a note may have.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, CloseDir>;

// One Trash folder: the home Trash, or one at the top of a mounted file system, whose notes may
// name their items relative to that top.
struct TrashFolder {
    std::string path;
    std::string top;  // empty for the home Trash
    bool shared = false;  // "$top/.Trash/$uid": the shared folder must be sticky
};

// Mount points as the kernel lists them for this process, escapes ("\040" for a space) decoded.
// File systems that never hold a user's files are left out, so none of them is ever touched.
std::vector<std::string> mount_points() {
    static constexpr std::string_view kPseudo[] = {
        "proc",      "sysfs",    "devtmpfs", "devpts",      "cgroup",     "cgroup2", "autofs",  "securityfs",
        "debugfs",   "tracefs",  "pstore",   "bpf",         "mqueue",     "hugetlbfs", "configfs", "fusectl",
        "binfmt_misc", "nsfs",   "efivarfs", "rpc_pipefs",  "nfsd",       "selinuxfs", "ramfs"};
    std::vector<std::string> out;
    UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!fd) return out;
    std::string text;
    char buffer[16384];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));

    auto unescape = [](std::string_view field) {
        std::string s;
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '\\' && i + 3 < field.size()) {
                auto octal = field.substr(i + 1, 3);
                if (octal.size() == 3 && std::all_of(octal.begin(), octal.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                    s += static_cast<char>((octal[0] - '0') * 64 + (octal[1] - '0') * 8 + (octal[2] - '0'));
                    i += 3;
                    continue;
                }
            }
            s += field[i];
        }
        return s;
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::vector<std::string_view> fields;
        for (std::string_view l = line; !l.empty();) {
            auto space = l.find(' ');
            fields.push_back(l.substr(0, space));
            l = space == std::string_view::npos ? std::string_view{} : l.substr(space + 1);
        }
        auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || dash + 1 == fields.end()) continue;
        if (std::find(std::begin(kPseudo), std::end(kPseudo), *(dash + 1)) != std::end(kPseudo)) continue;
        std::string point = unescape(fields[4]);
        if (point.starts_with('/') && std::find(out.begin(), out.end(), point) == out.end()) out.push_back(point);
    }
    return out;
}

std::vector<TrashFolder> trash_folders(const std::string& home_trash) {
    std::vector<TrashFolder> out{{home_trash, "", false}};
    const std::string uid = std::to_string(::getuid());
    for (const auto& top : mount_points()) {
        out.push_back({path::join(path::join(top, ".Trash"), uid), top, true});
        out.push_back({path::join(top, ".Trash-" + uid), top, false});
    }
    return out;
}

SysResult<UniqueFd> open_subdir(int dir_fd, const char* name) {
    UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    return fd;
}

// An absolute folder opened from "/" one component at a time, never through a link.
SysResult<UniqueFd> open_dir_nofollow(const std::string& dir) {
    if (path::components(dir).empty()) {
        UniqueFd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root) return std::unexpected(errno);
        return root;
    }
    auto pinned = pin_item(dir);
    if (!pinned) return std::unexpected(ELOOP);
    return open_subdir(pinned->parent.get(), pinned->name.c_str());
}

struct OpenTrash {
    UniqueFd dir;
    UniqueFd files;
    UniqueFd info;
};

// Opens a Trash folder the way the freedesktop.org Trash asks before it may be used: no part of
// it a link; for a mount, "$top/.Trash" sticky (anyone may create in it, only owners remove) and
// the user's own folder in it, or "$top/.Trash-$uid", owned by the user.
SysResult<OpenTrash> open_trash(const TrashFolder& folder) {
    OpenTrash trash;
    if (folder.top.empty()) {
        auto data = open_dir(path::parent(folder.path));
        if (!data) return std::unexpected(ENOENT);
        auto dir = open_subdir(data->get(), path::file_name(folder.path).c_str());
        if (!dir) return std::unexpected(dir.error());
        trash.dir = std::move(*dir);
    } else {
        auto top = open_dir_nofollow(folder.top);
        if (!top) return std::unexpected(top.error());
        UniqueFd parent;
        if (folder.shared) {
            auto shared = open_subdir(top->get(), ".Trash");
            if (!shared) return std::unexpected(shared.error());
            struct stat st{};
            if (::fstat(shared->get(), &st) != 0) return std::unexpected(errno);
            if ((st.st_mode & S_ISVTX) == 0) return std::unexpected(EPERM);
            parent = std::move(*shared);
        } else {
            parent = std::move(*top);
        }
        auto dir = open_subdir(parent.get(), path::file_name(folder.path).c_str());
        if (!dir) return std::unexpected(dir.error());
        struct stat st{};
        if (::fstat(dir->get(), &st) != 0) return std::unexpected(errno);
        if (st.st_uid != ::getuid()) return std::unexpected(EPERM);
        trash.dir = std::move(*dir);
    }
    auto files = open_subdir(trash.dir.get(), "files");
    if (!files) return std::unexpected(files.error());
    auto info = open_subdir(trash.dir.get(), "info");
    if (!info) return std::unexpected(info.error());
    trash.files = std::move(*files);
    trash.info = std::move(*info);
    return trash;
}

// What may sit in the Trash as an item: a file, a folder or a link (moved as the link it is).
// A pipe, device or socket is never an item of ours and is left alone.
bool item_kind_allowed(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode); }

std::optional<struct stat> stat_at(int dir_fd, const std::string& name) {
    struct stat st{};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

bool valid_date(std::string_view d) {
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    if (d.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (kShape[i] == 'd' ? (d[i] < '0' || d[i] > '9') : d[i] != kShape[i]) return false;
    }
    return true;
}

struct Note {
    std::string read_as;                     // Path as a lenient reader resolves it
    std::optional<std::string> original;     // Path when it passes every rule
    std::string deletion_date;
    std::int64_t written_ns = 0;
};

// Reads the note `name` in `info_fd` strictly: one "[Trash Info]" group with one Path and at most
// one DeletionDate; Path percent-escaped, absolute in the home Trash, relative to the top (or
// absolute) in a mount's. Nothing but a regular file is ever opened.
std::optional<Note> read_note(int info_fd, const std::string& name, const TrashFolder& folder) {
    auto before = stat_at(info_fd, name);
    if (!before || !S_ISREG(before->st_mode) || static_cast<std::uint64_t>(before->st_size) > kLongestNote) {
        return std::nullopt;
    }
    auto fd = open_for_reading_at(info_fd, name);
    if (!fd) return std::nullopt;
    auto text = read_regular(fd->get(), kLongestNote);
    if (!text || text->find('\0') != std::string::npos) return std::nullopt;

    Note note;
    struct stat st{};
    if (::fstat(fd->get(), &st) == 0) {
        note.written_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    std::optional<std::string> raw_path, raw_date;
    bool in_group = false, seen_group = false, well_formed = true;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with('[')) {
            in_group = line == "[Trash Info]";
            if (in_group && seen_group) well_formed = false;
            seen_group = seen_group || in_group;
            continue;
        }
        if (!in_group) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Path") {
            if (raw_path) well_formed = false;  // two readers could take different ones
            else raw_path = std::string(value);
        } else if (key == "DeletionDate") {
            if (raw_date) well_formed = false;
            else raw_date = std::string(value);
        }
    }
    if (!raw_path) return note;
    if (raw_date && valid_date(*raw_date)) note.deletion_date = *raw_date;

    // How a lenient reader would take it, so an item from a path whose note is refused is told
    // apart from one that is simply not there.
    const std::string base = folder.top.empty() ? path::parent(folder.path) : folder.top;
    auto decoded = text::percent_decode(*raw_path);
    const std::string lenient = decoded ? *decoded : *raw_path;
    note.read_as = lenient.starts_with('/') ? lenient : path::join(base, lenient);
    if (!decoded || !well_formed) return note;
    if (plain_absolute(*decoded)) {
        note.original = *decoded;
    } else if (!folder.top.empty() && plain_relative(*decoded)) {
        note.original = path::join(folder.top, *decoded);
    }
    return note;
}

std::string home_trash_path() {
    auto data = data_home();
    return data ? path::join(*data, "Trash") : std::string();
}

Result<void> list_folder(const TrashFolder& folder, std::vector<TrashEntry>& entries) {
    auto trash = open_trash(folder);
    if (!trash) {
        // A Trash not made yet holds nothing; one of another file system that is missing or may
        // not be used is simply not one.
        if (trash.error() == ENOENT || !folder.top.empty()) return {};
        return fail(folder.path + ": " + path::error_text(trash.error()));
    }
    UniqueFd listing(::openat(trash->info.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return fail(folder.path + ": " + path::error_text(errno));
    DirStream dir(::fdopendir(listing.get()));
    if (!dir) return fail(folder.path + ": " + path::error_text(errno));
    listing.release();

    const std::string files_path = path::join(folder.path, "files");
    errno = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        std::string note_name = e->d_name;
        if (note_name.size() <= kNoteSuffix.size() || !note_name.ends_with(kNoteSuffix)) continue;
        std::string name = note_name.substr(0, note_name.size() - kNoteSuffix.size());
        if (!plain_name(name)) continue;
        // A note left without its item (an interrupted put-back) is not an item.
        auto item = stat_at(trash->files.get(), name);
        if (!item || !item_kind_allowed(item->st_mode)) continue;
        auto note = read_note(trash->info.get(), note_name, folder);
        if (!note) continue;
        entries.push_back(TrashEntry{path::join(files_path, name), note->read_as, note->original, note->deletion_date,
                                     note->written_ns});
    }
    return {};
}

// The Trash folder an entry's identifier names, if it is one the listing reads.
std::optional<TrashFolder> folder_of(const std::string& files_dir) {
    if (path::file_name(files_dir) != "files") return std::nullopt;
    const std::string folder = path::parent(files_dir);
    const std::string home = home_trash_path();
    if (!home.empty() && folder == home) return TrashFolder{home, "", false};
    for (auto& candidate : trash_folders(home)) {
        if (!candidate.top.empty() && candidate.path == folder) return candidate;
    }
    return std::nullopt;
}

// --- Moving across file systems: copy, compare, and only then let go of the Trash copy. ---

Result<void> copy_tree(int from_dir, const std::string& from, int to_dir, const std::string& to);

Result<void> copy_file_contents(int in, int out) {
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return {};
        if (n > 0) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return fail(path::error_text(errno));
        break;
    }
    char buffer[65536];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(path::error_text(errno));
        }
        if (!write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)))) return fail(path::error_text(errno));
    }
    return {};
}

Result<void> copy_tree(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    auto st = stat_at(from_dir, from);
    if (!st) return fail(from + ": " + path::error_text(errno));
    const timespec times[2] = {st->st_atim, st->st_mtim};
    if (S_ISLNK(st->st_mode)) {
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlinkat(from_dir, from.c_str(), target.data(), target.size());
        if (n < 0) return fail(from + ": " + path::error_text(errno));
        target.resize(static_cast<std::size_t>(n));
        if (::symlinkat(target.c_str(), to_dir, to.c_str()) != 0) return fail(to + ": " + path::error_text(errno));
        ::utimensat(to_dir, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return {};
    }
    if (S_ISREG(st->st_mode)) {
        auto in = open_for_reading_at(from_dir, from);
        if (!in) return fail(from + ": " + path::error_text(in.error()));
        UniqueFd out(::openat(to_dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) return fail(to + ": " + path::error_text(errno));
        if (auto copied = copy_file_contents(in->get(), out.get()); !copied) return fail(to + ": " + copied.error());
        ::fchmod(out.get(), st->st_mode & 07777);
        ::futimens(out.get(), times);
        if (::fsync(out.get()) != 0 || !out.reset()) return fail(to + ": " + path::error_text(errno));
        return {};
    }
    if (!S_ISDIR(st->st_mode)) return fail(from + ": not a file, folder or link; nothing was copied");
    auto in = open_subdir(from_dir, from.c_str());
    if (!in) return fail(from + ": " + path::error_text(in.error()));
    if (::mkdirat(to_dir, to.c_str(), 0700) != 0) return fail(to + ": " + path::error_text(errno));
    auto out = open_subdir(to_dir, to.c_str());
    if (!out) return fail(to + ": " + path::error_text(out.error()));
    UniqueFd listing(::openat(in->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DirStream dir(listing ? ::fdopendir(listing.get()) : nullptr);
    if (!dir) return fail(from + ": " + path::error_text(errno));
    listing.release();
    while (const dirent* e = ::readdir(dir.get())) {
        std::string child = e->d_name;
        if (child == "." || child == "..") continue;
        if (auto copied = copy_tree(in->get(), child, out->get(), child); !copied) return copied;
    }
    ::fchmod(out->get(), st->st_mode & 07777);
    ::futimens(out->get(), times);
    if (::fsync(out->get()) != 0) return fail(to + ": " + path::error_text(errno));
    return {};
}

std::vector<std::string> names_in(int dir_fd) {
    std::vector<std::string> names;
    UniqueFd listing(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DirStream dir(listing ? ::fdopendir(listing.get()) : nullptr);
    if (!dir) return names;
    listing.release();
    while (const dirent* e = ::readdir(dir.get())) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the tree `b` in `b_dir` holds what `a` in `a_dir` holds: the same kinds, names, links
// and bytes.
bool same_tree(int a_dir, const std::string& a, int b_dir, const std::string& b) {
    auto sa = stat_at(a_dir, a), sb = stat_at(b_dir, b);
    if (!sa || !sb || (sa->st_mode & S_IFMT) != (sb->st_mode & S_IFMT)) return false;
    if (S_ISLNK(sa->st_mode)) {
        char ta[PATH_MAX], tb[PATH_MAX];
        ssize_t na = ::readlinkat(a_dir, a.c_str(), ta, sizeof ta), nb = ::readlinkat(b_dir, b.c_str(), tb, sizeof tb);
        return na >= 0 && na == nb && std::string_view(ta, na) == std::string_view(tb, nb);
    }
    if (S_ISREG(sa->st_mode)) {
        if (sa->st_size != sb->st_size) return false;
        auto fa = open_for_reading_at(a_dir, a), fb = open_for_reading_at(b_dir, b);
        if (!fa || !fb) return false;
        char ba[65536], bb[65536];
        for (;;) {
            ssize_t na = ::read(fa->get(), ba, sizeof ba);
            if (na < 0) return false;
            std::size_t got = 0;
            while (got < static_cast<std::size_t>(na)) {
                ssize_t nb = ::read(fb->get(), bb + got, static_cast<std::size_t>(na) - got);
                if (nb <= 0) return false;
                got += static_cast<std::size_t>(nb);
            }
            if (std::memcmp(ba, bb, got) != 0) return false;
            if (na == 0) return ::read(fb->get(), bb, 1) == 0;
        }
    }
    auto da = open_subdir(a_dir, a.c_str()), db = open_subdir(b_dir, b.c_str());
    if (!da || !db) return false;
    auto na = names_in(da->get());
    if (na != names_in(db->get())) return false;
    for (const auto& name : na) {
        if (!same_tree(da->get(), name, db->get(), name)) return false;
    }
    return true;
}

// Removes `name` in `dir_fd` and all below it, never following a link.
void remove_tree(int dir_fd, const std::string& name) {
    auto st = stat_at(dir_fd, name);
    if (!st) return;
    if (S_ISDIR(st->st_mode)) {
        if (auto sub = open_subdir(dir_fd, name.c_str())) {
            for (const auto& child : names_in(sub->get())) remove_tree(sub->get(), child);
        }
        ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
    } else {
        ::unlinkat(dir_fd, name.c_str(), 0);
    }
}

// The folder's line in "directorysizes" (a cache of trashed folders' sizes some tools keep) goes
// with the folder, replaced whole so a reader never sees half of it.
void forget_folder_size(int trash_dir, const std::string& name) {
    auto fd = open_for_reading_at(trash_dir, "directorysizes");
    if (!fd) return;
    auto text = read_regular(fd->get(), kLongestSizesFile);
    if (!text) return;
    std::string kept;
    bool dropped = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // "SIZE MTIME NAME", the name percent-escaped.
        auto first = line.find(' ');
        auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second != std::string_view::npos && text::percent_decode(line.substr(second + 1)) == name) {
            dropped = true;
            continue;
        }
        kept.append(line);
        kept += '\n';
    }
    if (dropped) (void)write_atomically(trash_dir, "directorysizes", kept, 0600);
}

// A name for the copy while it is made, short enough for any item's folder.
std::string copy_name() {
    static std::atomic<unsigned> counter{0};
    return ".pocavel-putback-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

Result<std::vector<TrashEntry>> list_trash() {
    auto data = data_home();
    if (!data) return fail(data.error());
    std::vector<TrashEntry> entries;
    for (const auto& folder : trash_folders(path::join(*data, "Trash"))) {
        if (auto listed = list_folder(folder, entries); !listed) return fail(listed.error());
    }
    return entries;
}

std::expected<void, RestoreFailure> restore_from_trash(const std::string& uri, const std::string& destination) {
    auto failed = [](std::string text) { return std::unexpected(RestoreFailure{false, std::move(text)}); };
    const std::string name = path::file_name(uri);
    auto folder = plain_name(name) ? folder_of(path::parent(uri)) : std::nullopt;
    if (!folder) return failed(uri + " is not an item of the Trash");
    auto trash = open_trash(*folder);
    if (!trash) return failed(folder->path + ": " + path::error_text(trash.error()));
    auto item = stat_at(trash->files.get(), name);
    if (!item) return failed(path::error_text(errno));
    if (!item_kind_allowed(item->st_mode)) return failed(uri + ": not a file, folder or link");

    // The destination's folder is reached from "/" without following a link and held open, so a
    // folder on the way swapped for a link after the caller's checks is refused, not followed.
    auto pinned = pin_item(destination);
    if (!pinned) return failed(pinned.error());
    const int to_dir = pinned->parent.get();
    const std::string note_name = name + std::string(kNoteSuffix);

    if (::renameat2(trash->files.get(), name.c_str(), to_dir, pinned->name.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        if (err == EEXIST) return std::unexpected(RestoreFailure{true, path::error_text(err)});
        if (err != EXDEV) return failed(path::error_text(err));

        // Another file system: the copy is made under a name of its own, compared with the item,
        // and only then given the original name, again never replacing what is there.
        const std::string temporary = copy_name();
        auto copied = copy_tree(trash->files.get(), name, to_dir, temporary);
        if (!copied || !same_tree(trash->files.get(), name, to_dir, temporary)) {
            remove_tree(to_dir, temporary);
            return failed(copied ? "the copy differs from the item in the Trash; nothing was moved" : copied.error());
        }
        if (::renameat2(to_dir, temporary.c_str(), to_dir, pinned->name.c_str(), RENAME_NOREPLACE) != 0) {
            const int place_err = errno;
            remove_tree(to_dir, temporary);
            return std::unexpected(RestoreFailure{place_err == EEXIST, path::error_text(place_err)});
        }
        // The note goes first: without it the Trash copy is no longer listed, so the item is
        // never in two places, even if its removal is cut short.
        ::unlinkat(trash->info.get(), note_name.c_str(), 0);
        remove_tree(trash->files.get(), name);
    } else {
        // The item is back before its note goes; a note left over alone is not listed.
        ::unlinkat(trash->info.get(), note_name.c_str(), 0);
    }
    if (S_ISDIR(item->st_mode)) forget_folder_size(trash->dir.get(), name);
    return {};
}

}  // namespace pocavel::platform
