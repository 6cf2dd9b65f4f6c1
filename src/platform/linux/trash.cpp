// The freedesktop.org Trash. Items on the file system of the home Trash are moved by this file
// itself, from a folder held open and with the restore note written in full before the move;
// items elsewhere go to their file system's own Trash through GIO. Listing and putting back go
// through GIO's trash backend, as file managers do, so they keep one view of the Trash.
#include "platform/trash.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

template <class T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFree {
    void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFree>;

std::string take_message(GError*& error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

// A restore note is a few lines; anything far larger is not one.
constexpr std::uint64_t kLongestNote = 64 * 1024;

// An absolute path that names exactly one place as written: no "." or ".." parts to resolve.
bool plain_absolute(const std::string& p) {
    if (!p.starts_with('/') || p.find('\0') != std::string::npos) return false;
    for (const auto& part : path::components(p)) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

struct Note {
    std::optional<std::string> path;  // the Path key, decoded, when it is plain and absolute
    std::int64_t written_ns = 0;
};

// Reads the note of the trashed item at `trashed` (".../files/NAME" -> ".../info/NAME.trashinfo")
// without following a link or waiting on a pipe.
Note read_note(const std::string& trashed) {
    Note note;
    const std::string file =
        path::join(path::join(path::parent(path::parent(trashed)), "info"), path::file_name(trashed) + std::string(kNoteSuffix));
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return note;
    struct stat st{};
    if (::fstat(fd.get(), &st) == 0) {
        note.written_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    auto text = read_regular(fd.get(), kLongestNote);
    if (!text) return note;

    bool in_group = false;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            in_group = line == "[Trash Info]";
        } else if (in_group && line.starts_with("Path=")) {
            // A broken escape, or an escaped NUL (refused with the path), would name some other item.
            auto decoded = text::percent_decode(line.substr(5));
            if (decoded && plain_absolute(*decoded)) note.path = std::move(*decoded);
            return note;  // the first Path is the one every reader takes
        }
    }
    return note;
}

}  // namespace

Result<std::vector<TrashEntry>> list_trash() {
    GPtr<GFile> root(g_file_new_for_uri("trash:///"));
    GError* error = nullptr;
    GPtr<GFileEnumerator> children(g_file_enumerate_children(
        root.get(), "standard::name,standard::target-uri,trash::orig-path,trash::deletion-date",
        G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &error));
    if (!children) return fail(take_message(error));

    std::vector<TrashEntry> entries;
    for (;;) {
        GFileInfo* info = nullptr;  // owned by the enumerator
        GFile* child = nullptr;
        if (!g_file_enumerator_iterate(children.get(), &info, &child, nullptr, &error)) return fail(take_message(error));
        if (info == nullptr) break;

        TrashEntry entry;
        entry.uri = GText(g_file_get_uri(child)).get();
        if (const char* orig = g_file_info_get_attribute_byte_string(info, "trash::orig-path")) entry.backend_path = orig;
        if (const char* date = g_file_info_get_attribute_string(info, "trash::deletion-date")) entry.deletion_date = date;
        const char* target = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_TARGET_URI);
        if (target != nullptr) {
            GPtr<GFile> target_file(g_file_new_for_uri(target));
            GText local(g_file_get_path(target_file.get()));
            if (local) {
                Note note = read_note(local.get());
                entry.noted_at_ns = note.written_ns;
                if (note.path && same_path(*note.path, entry.backend_path)) entry.original_path = std::move(note.path);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::expected<void, RestoreFailure> restore_from_trash(const std::string& uri, const std::string& destination) {
    GPtr<GFile> source(g_file_new_for_uri(uri.c_str()));
    GPtr<GFile> target(g_file_new_for_path(destination.c_str()));
    GError* error = nullptr;
    // Without G_FILE_COPY_OVERWRITE the move fails rather than replace what is at the destination.
    if (!g_file_move(source.get(), target.get(),
                     static_cast<GFileCopyFlags>(G_FILE_COPY_NOFOLLOW_SYMLINKS | G_FILE_COPY_ALL_METADATA), nullptr,
                     nullptr, nullptr, &error)) {
        const bool exists = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS);
        return std::unexpected(RestoreFailure{exists, take_message(error)});
    }
    return {};
}

}  // namespace pocavel::platform
