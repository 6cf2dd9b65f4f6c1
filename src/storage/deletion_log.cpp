#include "storage/deletion_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <random>

#include "core/env.hpp"
#include "core/json.hpp"
#include "core/path.hpp"
#include "storage/disk.hpp"

namespace pocavel::storage {

namespace {

constexpr const char* kSupportDir = "/Library/Application Support/Pocavel";
constexpr const char* kLogName = "deletion_log.json";
constexpr const char* kTempPrefix = "deletion_log.json.tmp-";

// Held across read, trim and write: two requests of this process that finish together would
// otherwise both read the same old log and the later write would drop the earlier one's entries.
std::mutex DELETION_LOG_MUTEX;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports whether the kernel accepted it (a late write error shows up here).
    bool reset() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

enum class ReadState { missing, failed, ok };

struct ReadOutcome {
    ReadState state = ReadState::missing;
    std::string text;
};

ReadOutcome read_whole(const std::string& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {errno == ENOENT ? ReadState::missing : ReadState::failed, {}};
    ReadOutcome out{ReadState::ok, {}};
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return {ReadState::failed, {}};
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

void create_dirs(const std::string& dir) {
    std::string partial;
    for (const auto& part : path::components(dir)) {
        partial += "/" + part;
        ::mkdir(partial.c_str(), 0777);
    }
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string random_suffix() {
    static thread_local std::mt19937_64 gen{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

// Writes a complete new log beside the old one and renames it over, so a crash or a full disk
// leaves either the old or the new file, never a truncated one.
void replace_atomically(const std::string& dir, const std::string& log_file, const std::string& text) {
    std::string temp;
    Fd fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        temp = path::join(dir, kTempPrefix + random_suffix());
        fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) return;
    }
    if (!fd) return;
    ::fchmod(fd.get(), 0600);
    bool written = write_all(fd.get(), text) && ::fsync(fd.get()) == 0;
    if (!fd.reset() || !written || ::rename(temp.c_str(), log_file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd) ::fsync(dir_fd.get());
}

// Moves a damaged log to a name of its own, never over an earlier one, so its history survives.
bool keep_aside(const std::string& dir, const std::string& log_file) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; n <= 1000; ++n) {
        std::string name = std::string(kLogName) + "." + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".corrupt";
        std::string target = path::join(dir, name);
        int rc = ::renameat2(AT_FDCWD, log_file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
            rc = ::link(log_file.c_str(), target.c_str());
            if (rc == 0) ::unlink(log_file.c_str());
        }
        if (rc == 0) {
            ::fchmodat(AT_FDCWD, target.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Temporary files of a writer that was killed midway; only reached while holding the lock, so
// no live writer owns one.
void remove_stale_temps(const std::string& dir) {
    auto names = path::list_dir(dir);
    if (!names) return;
    for (const auto& name : *names) {
        if (name.starts_with(kTempPrefix)) ::unlink(path::join(dir, name).c_str());
    }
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
    auto file = deletion_log_path();
    if (!file) return fail(file.error());
    auto read = read_whole(*file);
    if (read.state != ReadState::ok) return std::vector<types::DeletionLogEntry>{};
    return parse_log(read.text).value_or(std::vector<types::DeletionLogEntry>{});
}

void append_deletion_log(const std::vector<types::DeleteResult>& results, const std::string& timestamp, Lang lang) {
    auto file = deletion_log_path();
    if (!file) return;
    std::string dir = path::parent(*file);

    std::vector<types::DeletionLogEntry> fresh;
    fresh.reserve(results.size());
    for (const auto& r : results) {
        fresh.push_back({timestamp, r.path, detect_category(r.path, lang), r.freed_bytes, r.success});
    }

    std::lock_guard guard(DELETION_LOG_MUTEX);
    create_dirs(dir);
    // The lock lives in a file of its own: the log itself is replaced by rename, and a lock on a
    // replaced file would no longer exclude anyone. Without it (folder not writable) the write
    // below fails too, so carrying on loses nothing.
    std::string lock_file = path::join(dir, std::string(kLogName) + ".lock");
    Fd lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock) {
        while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        remove_stale_temps(dir);
    }

    std::vector<types::DeletionLogEntry> entries;
    auto read = read_whole(*file);
    std::optional<std::vector<types::DeletionLogEntry>> existing;
    if (read.state == ReadState::ok) existing = parse_log(read.text);
    if (existing) {
        entries = std::move(*existing);
    } else if (read.state != ReadState::missing) {
        // Unreadable or damaged: the fresh log starts empty, but the old content is kept
        // rather than overwritten. If it cannot be kept, writing would destroy it, so stop.
        if (!keep_aside(dir, *file)) return;
    }

    entries.insert(entries.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    if (entries.size() > kDeletionLogLimit) {
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kDeletionLogLimit));
    }
    auto text = serialize(entries);
    if (!text) return;
    replace_atomically(dir, *file, *text);
}

}  // namespace pocavel::storage
