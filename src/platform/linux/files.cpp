#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "core/path.hpp"

namespace pocavel::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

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
    UniqueFd current(::fcntl(base_fd, F_DUPFD_CLOEXEC, 0));
    if (!current) return fail(path::error_text(errno));
    for (const auto& part : path::components(relative)) {
        if (part == "..") return fail(path::error_text(EINVAL));
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(current.get(), part.c_str(), kFlags));
        if (!next && errno == ENOENT && create) {
            if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail(path::error_text(errno));
            next = UniqueFd(::openat(current.get(), part.c_str(), kFlags));
        }
        if (!next) {
            // O_NOFOLLOW reports a link as ELOOP, and O_DIRECTORY a link as ENOTDIR on some systems.
            int err = errno;
            struct stat st{};
            if (::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) err = ELOOP;
            return fail(path::error_text(err));
        }
        current = std::move(next);
    }
    return current;
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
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

std::string random_hex() {
    static thread_local std::mt19937_64 gen{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

}  // namespace

Result<void> write_atomically(int dir_fd, const std::string& name, std::string_view bytes, mode_t mode) {
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        temp = name + ".tmp-" + random_hex();
        fd = UniqueFd(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd && errno != EEXIST) return fail(path::error_text(errno));
    }
    if (!fd) return fail(path::error_text(EEXIST));
    ::fchmod(fd.get(), mode);
    int err = 0;
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) err = errno;
    if (!fd.reset() && err == 0) err = errno;
    if (err == 0 && ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return fail(path::error_text(err));
    }
    ::fsync(dir_fd);
    return {};
}

}  // namespace pocavel::platform
