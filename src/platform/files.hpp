#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pocavel::platform {

// An open file descriptor, closed when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports whether the kernel accepted it (a late write error shows up here).
    bool reset();

private:
    int fd_;
};

// Opens the folder `relative` below the folder `base_fd` one component at a time, never following
// a symbolic link, so a link swapped in anywhere on the way cannot redirect what is opened. With
// `create`, missing components are made (mode 0777 before the process's mask). An empty
// `relative` opens `base_fd` itself again. The error is the system error's text ("Too many levels
// of symbolic links" for a link on the way, "Not a directory" for a file).
Result<UniqueFd> open_dir_beneath(int base_fd, std::string_view relative, bool create = false);

// Opens an absolute folder path, following links (use for the starting point, such as HOME).
Result<UniqueFd> open_dir(const std::string& path);

// Replaces `name` in the folder `dir_fd` with `bytes` as a whole: a fresh temporary file beside it
// (created exclusively, never through a link) is written, synced and renamed over the old name,
// then the folder is synced. A crash or a full disk leaves the old or the new file, never a torn
// one. The temporary name is `name` + ".tmp-" + random hex.
Result<void> write_atomically(int dir_fd, const std::string& name, std::string_view bytes, mode_t mode);

// Writes all of `bytes`, retrying after interruptions and short writes.
bool write_all(int fd, std::string_view bytes);

}  // namespace pocavel::platform
