/*
 * Linux forms of the file helpers: an owning descriptor, opening folders beneath a base without
 * following links, atomic writes by rename, stat-based FileInfo, bounded reads, flock locks and
 * folder listing. Errors come in three forms: Result carries path::error_text, SysResult the bare
 * errno, and WriteResult a WriteFailure with the step that failed. Most calls take a folder
 * descriptor and a name, so names are resolved against an open folder rather than a full path.
 * Each descriptor opened here is close-on-exec.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/path.hpp"

namespace pocavel::platform {

// The self-move check keeps the descriptor from being closed and then taken back from itself.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

// Released first, so it is never closed twice; true when nothing was open or the close succeeded.
bool UniqueFd::reset() {
    int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

Result<UniqueFd> open_dir(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(path::error_text(errno));
    return fd;
}

Result<UniqueFd> open_dir_beneath(int base_fd, std::string_view relative, bool create) {
    // Works on a copy, so base_fd stays open and owned by the caller.
    UniqueFd current(::fcntl(base_fd, F_DUPFD_CLOEXEC, 0));
    if (!current) return fail(path::error_text(errno));
    for (const auto& part : path::components(relative)) {
        // Refusing ".", links (through O_NOFOLLOW) and missing folders keeps the result beneath
        // base_fd.
        if (part == "..") return fail(path::error_text(EINVAL));
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(current.get(), part.c_str(), kFlags));
        if (!next && errno == ENOENT && create) {
            // EEXIST is accepted because someone else may create the folder between the failed
            // open and mkdirat.
            if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail(path::error_text(errno));
            next = UniqueFd(::openat(current.get(), part.c_str(), kFlags));
        }
        if (!next) {
            // O_NOFOLLOW reports a link as ELOOP, and O_DIRECTORY a link as ENOTDIR on some systems.
            int err = errno;
            if (auto info = link_info_at(current.get(), part); info && info->is_symlink()) err = ELOOP;
            return fail(path::error_text(err));
        }
        current = std::move(next);
    }
    return current;
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    // Loops because write may take only part of the bytes; EINTR retries without moving on.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

std::unexpected<int> failed(int err) { return std::unexpected<int>(err); }

// Writes all of `bytes`, syncs and closes; the first failure's error number, 0 when all went well.
int write_synced(UniqueFd& fd, std::string_view bytes) {
    int err = 0;
    // errno comes from whichever of write or fsync failed.
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) err = errno;
    // A failed close counts only when nothing failed before it.
    if (!fd.reset() && err == 0) err = errno;
    return err;
}

std::string random_hex() {
    // Each thread seeds its own generator, with the process id in the high bits; "%016llx" always
    // gives 16 zero-padded hex digits.
    static thread_local std::mt19937_64 gen{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

}  // namespace

std::string WriteFailure::text() const { return path::error_text(error); }

// Writes a uniquely named temporary file in the same folder, syncs it, then renames it over
// `name`, so a reader sees either the old content or the new.
WriteResult write_atomically(int dir_fd, const std::string& name, std::string_view bytes, unsigned mode,
                             ExistingMode existing) {
    auto failed = [](WriteFailure::Step step, int err) { return std::unexpected(WriteFailure{step, err}); };
    if (existing == ExistingMode::keep) {
        struct stat st {};
        // A link or missing file keeps `mode` as given; only an existing regular file's permission
        // bits replace it.
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            mode = st.st_mode & 07777;
        }
    }
    std::string temp;
    UniqueFd fd;
    // Up to 16 random names; O_EXCL refuses one that exists, and only EEXIST leads to another try.
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        temp = name + ".tmp-" + random_hex();
        fd = UniqueFd(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd && errno != EEXIST) return failed(WriteFailure::Step::write, errno);
    }
    if (!fd) return failed(WriteFailure::Step::write, EEXIST);
    // Set explicitly because the mode given to openat is reduced by the umask.
    int err = set_mode(fd.get(), mode) ? write_synced(fd, bytes) : errno;
    auto step = WriteFailure::Step::write;
    if (err == 0 && ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
        err = errno;
        step = WriteFailure::Step::rename;
    }
    if (err != 0) {
        // Closed before unlinking, so a failure leaves no temporary file behind.
        fd.reset();
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return failed(step, err);
    }
    ::fsync(dir_fd);
    return {};
}

WriteResult write_atomically(const std::string& target, std::string_view bytes, unsigned mode, ExistingMode existing) {
    UniqueFd dir(::open(path::parent(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Not opening the parent folder counts as a failure of the write step.
    if (!dir) return std::unexpected(WriteFailure{WriteFailure::Step::write, errno});
    return write_atomically(dir.get(), path::file_name(target), bytes, mode, existing);
}

namespace {

// Kinds other than these three leave `kind` at its default.
FileInfo info_from(const struct stat& st) {
    FileInfo info;
    if (S_ISREG(st.st_mode)) {
        info.kind = FileInfo::Kind::regular;
    } else if (S_ISDIR(st.st_mode)) {
        info.kind = FileInfo::Kind::directory;
    } else if (S_ISLNK(st.st_mode)) {
        info.kind = FileInfo::Kind::symlink;
    }
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.permissions = st.st_mode & 07777;
    info.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    info.access_time = static_cast<std::int64_t>(st.st_atim.tv_sec);
    info.owner = st.st_uid;
    return info;
}

SysResult<FileInfo> info_or_error(int rc, const struct stat& st) {
    if (rc != 0) return failed(errno);
    return info_from(st);
}

}  // namespace

SysResult<FileInfo> file_info(const std::string& path) {
    struct stat st{};
    return info_or_error(::stat(path.c_str(), &st), st);
}

SysResult<FileInfo> link_info(const std::string& path) {
    struct stat st{};
    return info_or_error(::lstat(path.c_str(), &st), st);
}

SysResult<FileInfo> link_info_at(int dir_fd, const std::string& name) {
    struct stat st{};
    return info_or_error(::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), st);
}

SysResult<FileInfo> open_file_info(int fd) {
    struct stat st{};
    return info_or_error(::fstat(fd, &st), st);
}

std::uint32_t current_user() { return ::getuid(); }

namespace {

// O_NONBLOCK keeps opening a FIFO from waiting for a writer.
SysResult<UniqueFd> open_reading(int dir_fd, const std::string& name, int extra_flags) {
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags));
    if (!fd) return failed(errno);
    return fd;
}

}  // namespace

SysResult<UniqueFd> open_for_reading(const std::string& path) { return open_reading(AT_FDCWD, path, 0); }

SysResult<UniqueFd> open_for_reading_at(int dir_fd, const std::string& name) {
    // O_NOFOLLOW: a link as the last name fails with ELOOP.
    return open_reading(dir_fd, name, O_NOFOLLOW);
}

SysResult<std::string> read_regular(int fd, std::uint64_t max_bytes) {
    auto info = open_file_info(fd);
    if (!info) return failed(info.error());
    // Anything but a regular file gives EINVAL; a file already over the bound gives EFBIG before
    // any read.
    if (!info->is_regular()) return failed(EINVAL);
    if (info->size > max_bytes) return failed(EFBIG);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info->size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since it was measured.
        if (bytes.size() > max_bytes) return failed(EFBIG);
    }
    return bytes;
}

bool read_small_at(int dir_fd, const std::string& name, std::string& out, std::uint64_t max_bytes) {
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        return false;
    }
    // One byte more than the file holds, so one read that comes back short has reached the end.
    out.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
        if (got < out.size()) break;
        // It grew since it was measured.
        if (out.size() > max_bytes) return false;
        out.resize(out.size() * 2);
    }
    out.resize(got);
    return true;
}

bool may_execute(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

Result<void> write_file(const std::string& path, std::string_view bytes) {
    // O_TRUNC empties the file before writing, so a failure part way leaves it partly written,
    // unlike write_atomically.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return fail(path::error_text(errno));
    if (!write_all(fd.get(), bytes)) return fail(path::error_text(errno));
    if (!fd.reset()) return fail(path::error_text(errno));
    return {};
}

bool set_mode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0; }

SysResult<void> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return failed(errno);
    return {};
}

SysResult<void> remove_at(int dir_fd, const std::string& name) {
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0) return failed(errno);
    return {};
}

SysResult<void> rename_no_replace(int dir_fd, const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE fails with EEXIST when `to` exists; EINVAL means the file system lacks it.
    int rc = ::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
        // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
        rc = ::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0);
        if (rc == 0) ::unlinkat(dir_fd, from.c_str(), 0);
    }
    if (rc != 0) return failed(errno);
    return {};
}

std::vector<std::string> list_dir_at(int dir_fd) {
    std::vector<std::string> names;
    // The listing owns its descriptor, so it gets one of its own.
    UniqueFd listing(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return names;
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr) return names;
    // Released only once fdopendir succeeds, because the DIR then owns the descriptor and closedir
    // closes it.
    listing.release();
    // Names come in the file system's order, unsorted.
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

namespace {

// flock, retried when a signal interrupts it.
SysResult<void> flock_waiting(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return failed(errno);
    }
    return {};
}

// flock without waiting: false when another holder has it.
SysResult<bool> flock_now(int fd, int operation) {
    while (::flock(fd, operation | LOCK_NB) != 0) {
        // EWOULDBLOCK means another holder has a conflicting lock.
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return failed(errno);
    }
    return true;
}

}  // namespace

SysResult<void> lock_exclusive(int fd) { return flock_waiting(fd, LOCK_EX); }
SysResult<bool> try_lock_exclusive(int fd) { return flock_now(fd, LOCK_EX); }
SysResult<void> lock_shared(int fd) { return flock_waiting(fd, LOCK_SH); }
SysResult<bool> try_lock_shared(int fd) { return flock_now(fd, LOCK_SH); }

SysResult<UniqueFd> create_for_appending_at(int dir_fd, const std::string& name) {
    // O_EXCL makes this fail with EEXIST when the name exists; the file is created 0600 before the
    // umask.
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return failed(errno);
    return fd;
}

SysResult<UniqueFd> open_for_appending_at(int dir_fd, const std::string& name) {
    // The file must already exist; O_NONBLOCK keeps a FIFO at the name from blocking the open.
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return failed(errno);
    return fd;
}

SysResult<void> sync_data(int fd) {
    if (::fdatasync(fd) != 0) return failed(errno);
    return {};
}

UniqueFd open_lock_file(int dir_fd, const std::string& name) {
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd(::openat(dir_fd, name.c_str(), kFlags, 0600));
    if (fd) {
        // Only a regular file is returned; anything else at the name is closed here.
        if (auto info = open_file_info(fd.get()); info && info->is_regular()) return fd;
        fd.reset();
    }
    // A link or other item at the name is unlinked itself, never its target, then a new file is
    // made with O_EXCL. Any unlink failure other than ENOENT gives an empty descriptor.
    if (auto removed = remove_at(dir_fd, name); !removed && removed.error() != ENOENT) return UniqueFd();
    return UniqueFd(::openat(dir_fd, name.c_str(), kFlags | O_EXCL, 0600));
}

}  // namespace pocavel::platform
