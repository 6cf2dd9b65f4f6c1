#include "storage/log_file.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>

#include "core/env.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "platform/places.hpp"

namespace pocavel::storage::log_file {

namespace {

using platform::UniqueFd;

// Where the layout keeps the log: the folder it hangs from (HOME, or a base folder the user named),
// opened as it is; the folders below that, walked one component at a time; and its name, which
// also names the lock of earlier versions and the temporary files of a replacement.
struct LogPlace {
    std::string anchor;
    bool anchor_is_home = true;
    std::string folder;  // relative to the anchor
    std::string name;
    std::string deletion_log_name;
    std::string lock_name() const { return deletion_log_name + ".lock"; }
    std::string temp_prefix() const { return name + ".tmp-"; }
};

// Every log lives in the deletion log's folder; `name` empty is the deletion log itself.
LogPlace log_place(const std::string& home, const std::string& name) {
    auto where = platform::places::anchor(platform::places::current_layout().deletion_log, home);
    const bool at_home = where.folder == home;
    std::string own = path::file_name(where.below);
    return {std::move(where.folder), at_home, path::parent(where.below), name.empty() ? own : name, own};
}

// Held across read, trim and write: two requests of this process that finish together would
// otherwise both read the same old log and the later write would drop the earlier one's entries.
// One for every log of the folder, as the folder lock is.
std::mutex LOG_FOLDER_MUTEX;

// The append has no caller to tell (its results are already decided), so a log left unwritten is
// reported where a person running the program can see it.
void report_not_written(const Kind& kind, const std::string& why) {
    std::fprintf(stderr, "[Pocavel] %s not written: %s\n", kind.label.c_str(), why.c_str());
}

// Opens the log's folder below its anchor one component at a time without following a link, so a
// linked folder on the way (Library, Application Support or Pocavel in the macos layout, .local,
// state or pocavel in the xdg one) cannot send the log elsewhere or feed it someone else's file.
// The anchor itself is opened as it is: the user chose it.
Result<UniqueFd> open_log_dir(const LogPlace& log, bool create) {
    auto current = platform::open_dir(log.anchor);
    if (!current && create && !log.anchor_is_home) {
        // A base folder the user named may not exist yet; the base directory rules say to create
        // it, readable by its owner only.
        std::error_code ec;
        if (std::filesystem::create_directories(log.anchor, ec)) {
            std::filesystem::permissions(log.anchor, std::filesystem::perms::owner_all, ec);
        }
        current = platform::open_dir(log.anchor);
    }
    if (!current) {
        return fail((log.anchor_is_home ? "the home folder " : "the folder ") + log.anchor +
                    " cannot be opened: " + current.error());
    }
    std::string walked;
    for (const std::string& part : path::components(log.folder)) {
        walked += walked.empty() ? part : "/" + part;
        auto next = platform::open_dir_beneath(current->get(), part, create);
        if (!next) {
            if (next.error() == path::error_text(ELOOP)) return fail(walked + " is a symbolic link");
            return fail(walked + ": " + next.error());
        }
        current = std::move(next);
    }
    return current;
}

enum class ReadState { missing, unusable, ok };

struct ReadOutcome {
    ReadState state = ReadState::missing;
    std::string text;
};

// Never follows a link and never waits on a named pipe: anything at the log's name that is not a
// regular file is unusable and is never read.
ReadOutcome read_log(int dir_fd, const LogPlace& log, const platform::Files& files) {
    auto fd = platform::open_for_reading_at(dir_fd, log.name);
    if (!fd) return {fd.error() == ENOENT ? ReadState::missing : ReadState::unusable, {}};
    auto text = files.read_regular(fd->get(), std::numeric_limits<std::uint64_t>::max());
    if (!text) return {ReadState::unusable, {}};
    return {ReadState::ok, std::move(*text)};
}

std::optional<std::vector<Json>> parse_log(const Kind& kind, const std::string& text) {
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    if (kind.normalize != nullptr) {
        auto normal = kind.normalize(doc);
        if (!normal) return std::nullopt;
        doc = std::move(*normal);
    }
    return doc.get<std::vector<Json>>();
}

std::optional<std::string> serialize(const std::vector<Json>& entries) {
    try {
        Json doc = Json::array();
        for (const auto& e : entries) doc.push_back(e);
        return doc.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Earlier versions lock the deletion log's ".lock" file rather than the folder; holding it as well keeps a copy of the
// app started before an update from writing at the same time. Anything but a regular file there is
// replaced, which is safe because the folder lock is already held. Failing to take it is not
// fatal: the folder lock excludes this version.
UniqueFd lock_earlier_versions_out(int dir_fd, const LogPlace& log) {
    UniqueFd fd = platform::open_lock_file(dir_fd, log.lock_name());
    if (fd) (void)platform::lock_exclusive(fd.get());
    return fd;
}

// A kept log stays private. A folder keeps its execute bit so it can still be opened, and a link
// is left alone (opening it fails here), so its target is never touched.
void narrow_kept_mode(int dir_fd, const std::string& name) {
    auto fd = platform::open_for_reading_at(dir_fd, name);
    if (!fd) return;
    auto info = platform::open_file_info(fd->get());
    if (!info) return;
    platform::set_mode(fd->get(), info->is_dir() ? 0700 : 0600);
}

// Moves whatever sits at the log's name (a damaged file, a pipe, a link, a folder) to a name of
// its own, never over an earlier one, so its history survives. A link is renamed itself.
Result<void> keep_aside(int dir_fd, const LogPlace& log) {
    const std::string stamp = text::local_time(std::time(nullptr), "%Y%m%d-%H%M%S");
    for (int n = 1; n <= 1000; ++n) {
        std::string name = log.name + "." + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".corrupt";
        auto renamed = platform::rename_no_replace(dir_fd, log.name, name);
        if (renamed) {
            narrow_kept_mode(dir_fd, name);
            return {};
        }
        if (renamed.error() != EEXIST) return fail(path::error_text(renamed.error()));
    }
    return fail(path::error_text(EEXIST));
}

// Temporary files of a writer that was killed midway; only reached while holding the lock, so
// no live writer owns one.
void remove_stale_temps(int dir_fd, const LogPlace& log) {
    for (const auto& name : platform::list_dir_at(dir_fd)) {
        if (name.starts_with(log.temp_prefix())) (void)platform::remove_at(dir_fd, name);
    }
}

}  // namespace

Result<std::string> path(const Kind& kind) {
    auto home = env::home();
    if (!home) return fail(home.error());
    auto full = platform::places::resolve(platform::places::current_layout().deletion_log, *home);
    if (kind.name.empty()) return full;
    return path::join(path::parent(full), kind.name);
}

Result<std::vector<Json>> read(const Kind& kind, const platform::Services& os) {
    auto home = env::home();
    if (!home) return fail(home.error());
    const LogPlace log = log_place(*home, kind.name);
    auto dir = open_log_dir(log, false);
    if (!dir) return std::vector<Json>{};
    auto read = read_log(dir->get(), log, *os.files);
    if (read.state != ReadState::ok) return std::vector<Json>{};
    return parse_log(kind, read.text).value_or(std::vector<Json>{});
}

void append(const Kind& kind, const std::vector<Json>& fresh, const platform::Services& os) {
    auto home = env::home();
    if (!home) return;

    std::lock_guard guard(LOG_FOLDER_MUTEX);
    const LogPlace log = log_place(*home, kind.name);
    auto dir = open_log_dir(log, true);
    if (!dir) return report_not_written(kind, dir.error());
    // The lock is on the folder itself: a log is replaced by rename, so a lock on it would no
    // longer exclude anyone, and the folder is already open from the walk above, so nothing at a
    // name inside it can redirect or disable the lock. Writing unlocked could lose entries.
    if (auto locked = platform::lock_exclusive(dir->get()); !locked) {
        return report_not_written(kind, "its folder cannot be locked: " + path::error_text(locked.error()));
    }
    UniqueFd earlier_lock = lock_earlier_versions_out(dir->get(), log);
    remove_stale_temps(dir->get(), log);

    std::vector<Json> entries;
    auto read = read_log(dir->get(), log, *os.files);
    std::optional<std::vector<Json>> existing;
    if (read.state == ReadState::ok) existing = parse_log(kind, read.text);
    if (existing) {
        entries = std::move(*existing);
    } else if (read.state != ReadState::missing) {
        // Unreadable, damaged or not a file: the fresh log starts empty, but the old content is
        // kept rather than overwritten. If it cannot be kept, writing would destroy it, so stop.
        auto kept = keep_aside(dir->get(), log);
        if (!kept) {
            return report_not_written(kind, log.name + " is unreadable, damaged or not a file and cannot be kept aside: " +
                                                kept.error());
        }
    }

    entries.insert(entries.end(), fresh.begin(), fresh.end());
    if (entries.size() > kind.limit) {
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kind.limit));
    }
    auto text = serialize(entries);
    if (!text) return report_not_written(kind, "its entries cannot be written as JSON");
    auto written = os.files->write_atomically(dir->get(), log.name, *text, 0600);
    if (!written) report_not_written(kind, log.name + " cannot be replaced: " + written.error().text());
}

}  // namespace pocavel::storage::log_file
