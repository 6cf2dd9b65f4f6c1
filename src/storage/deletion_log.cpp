#include "storage/deletion_log.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "core/env.hpp"
#include "core/json.hpp"
#include "core/path.hpp"
#include "platform/files.hpp"
#include "storage/disk.hpp"

namespace pocavel::storage {

namespace {

using platform::UniqueFd;

constexpr const char* kSupportDir = "/Library/Application Support/Pocavel";
constexpr const char* kSupportParts[] = {"Library", "Application Support", "Pocavel"};
constexpr const char* kLogName = "deletion_log.json";
constexpr const char* kLockName = "deletion_log.json.lock";
constexpr const char* kTempPrefix = "deletion_log.json.tmp-";

// Held across read, trim and write: two requests of this process that finish together would
// otherwise both read the same old log and the later write would drop the earlier one's entries.
std::mutex DELETION_LOG_MUTEX;

// The append has no caller to tell (its results are already decided), so a log left unwritten is
// reported where a person running the program can see it.
void report_not_written(const std::string& why) {
    std::fprintf(stderr, "[Pocavel] deletion log not written: %s\n", why.c_str());
}

// Opens the program's folder below HOME one component at a time without following a link, so a
// linked Library, Application Support or Pocavel folder cannot send the log outside the home
// folder or feed it someone else's file. HOME itself is opened as it is: the user chose it.
Result<UniqueFd> open_log_dir(const std::string& home, bool create) {
    auto current = platform::open_dir(home);
    if (!current) return fail("the home folder " + home + " cannot be opened: " + current.error());
    std::string walked;
    for (const char* part : kSupportParts) {
        walked += walked.empty() ? part : std::string("/") + part;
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
ReadOutcome read_log(int dir_fd) {
    UniqueFd fd(::openat(dir_fd, kLogName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return {errno == ENOENT ? ReadState::missing : ReadState::unusable, {}};
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {ReadState::unusable, {}};
    ReadOutcome out{ReadState::ok, {}};
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return {ReadState::unusable, {}};
        }
        out.text.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<std::vector<types::DeletionLogEntry>> parse_log(const std::string& text) {
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    std::vector<types::DeletionLogEntry> entries;
    entries.reserve(doc.size());
    try {
        for (const auto& item : doc) entries.push_back(item.get<types::DeletionLogEntry>());
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    return entries;
}

std::optional<std::string> serialize(const std::vector<types::DeletionLogEntry>& entries) {
    try {
        Json doc = Json::array();
        for (const auto& e : entries) doc.push_back(e);
        return doc.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Earlier versions lock this file rather than the folder; holding it as well keeps a copy of the
// app started before an update from writing at the same time. Anything but a regular file here
// (a link would silently point the lock elsewhere) is replaced, which is safe because the folder
// lock is already held. Failing to take it is not fatal: the folder lock excludes this version.
UniqueFd lock_earlier_versions_out(int dir_fd) {
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd(::openat(dir_fd, kLockName, kFlags, 0600));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fd.reset();
        if (::unlinkat(dir_fd, kLockName, 0) != 0 && errno != ENOENT) return UniqueFd();
        fd = UniqueFd(::openat(dir_fd, kLockName, kFlags | O_EXCL, 0600));
        if (!fd) return fd;
    }
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    return fd;
}

// A kept log stays private. A folder keeps its execute bit so it can still be opened, and a link
// is left alone (opening it fails here), so its target is never touched.
void narrow_kept_mode(int dir_fd, const std::string& name) {
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0) return;
    ::fchmod(fd.get(), S_ISDIR(st.st_mode) ? 0700 : 0600);
}

// Moves whatever sits at the log's name (a damaged file, a pipe, a link, a folder) to a name of
// its own, never over an earlier one, so its history survives. A link is renamed itself.
Result<void> keep_aside(int dir_fd) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; n <= 1000; ++n) {
        std::string name = std::string(kLogName) + "." + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".corrupt";
        int rc = ::renameat2(dir_fd, kLogName, dir_fd, name.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
            rc = ::linkat(dir_fd, kLogName, dir_fd, name.c_str(), 0);
            if (rc == 0) ::unlinkat(dir_fd, kLogName, 0);
        }
        if (rc == 0) {
            narrow_kept_mode(dir_fd, name);
            return {};
        }
        if (errno != EEXIST) return fail(path::error_text(errno));
    }
    return fail(path::error_text(EEXIST));
}

// Temporary files of a writer that was killed midway; only reached while holding the lock, so
// no live writer owns one.
void remove_stale_temps(int dir_fd) {
    UniqueFd listing(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return;
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr) return;
    listing.release();
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with(kTempPrefix)) stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const auto& name : stale) ::unlinkat(dir_fd, name.c_str(), 0);
}

}  // namespace

Result<std::string> deletion_log_path() {
    auto home = env::home();
    if (!home) return fail(home.error());
    return *home + kSupportDir + "/" + kLogName;
}

std::string local_timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return buf;
}

Result<std::vector<types::DeletionLogEntry>> get_deletion_log() {
    auto home = env::home();
    if (!home) return fail(home.error());
    auto dir = open_log_dir(*home, false);
    if (!dir) return std::vector<types::DeletionLogEntry>{};
    auto read = read_log(dir->get());
    if (read.state != ReadState::ok) return std::vector<types::DeletionLogEntry>{};
    return parse_log(read.text).value_or(std::vector<types::DeletionLogEntry>{});
}

void append_deletion_log(const std::vector<types::DeleteResult>& results, const std::string& timestamp, Lang lang) {
    auto home = env::home();
    if (!home) return;

    std::vector<types::DeletionLogEntry> fresh;
    fresh.reserve(results.size());
    for (const auto& r : results) {
        fresh.push_back({timestamp, r.path, detect_category(r.path, lang), r.freed_bytes, r.success});
    }

    std::lock_guard guard(DELETION_LOG_MUTEX);
    auto dir = open_log_dir(*home, true);
    if (!dir) return report_not_written(dir.error());
    // The lock is on the folder itself: the log is replaced by rename, so a lock on it would no
    // longer exclude anyone, and the folder is already open from the walk above, so nothing at a
    // name inside it can redirect or disable the lock. Writing unlocked could lose entries.
    while (::flock(dir->get(), LOCK_EX) != 0) {
        if (errno != EINTR) return report_not_written("its folder cannot be locked: " + path::error_text(errno));
    }
    UniqueFd earlier_lock = lock_earlier_versions_out(dir->get());
    remove_stale_temps(dir->get());

    std::vector<types::DeletionLogEntry> entries;
    auto read = read_log(dir->get());
    std::optional<std::vector<types::DeletionLogEntry>> existing;
    if (read.state == ReadState::ok) existing = parse_log(read.text);
    if (existing) {
        entries = std::move(*existing);
    } else if (read.state != ReadState::missing) {
        // Unreadable, damaged or not a file: the fresh log starts empty, but the old content is
        // kept rather than overwritten. If it cannot be kept, writing would destroy it, so stop.
        auto kept = keep_aside(dir->get());
        if (!kept) {
            return report_not_written(std::string(kLogName) + " is unreadable, damaged or not a file and cannot be kept aside: " +
                                      kept.error());
        }
    }

    entries.insert(entries.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    if (entries.size() > kDeletionLogLimit) {
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kDeletionLogLimit));
    }
    auto text = serialize(entries);
    if (!text) return report_not_written("its entries cannot be written as JSON");
    auto written = platform::write_atomically(dir->get(), kLogName, *text, 0600);
    if (!written) report_not_written(std::string(kLogName) + " cannot be replaced: " + written.error());
}

}  // namespace pocavel::storage
