#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pocavel::platform {

// A failed call's system error number, for callers that act on which failure it was
// (path::error_text gives its text).
template <class T>
using SysResult = std::expected<T, int>;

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

// Which step of write_atomically failed, with its system error number.
struct WriteFailure {
    enum class Step { write, rename } step = Step::write;
    int error = 0;
    std::string text() const;  // the system error's text
};
using WriteResult = std::expected<void, WriteFailure>;

// Whether a replaced file's permissions carry over to the new one.
enum class ExistingMode { replace, keep };

// Replaces `name` in the folder `dir_fd` with `bytes` as a whole: a fresh temporary file beside it
// (created exclusively, never through a link) is written with `mode` (or, with ExistingMode::keep,
// the permissions of the regular file it replaces), synced and renamed over the old name, then the
// folder is synced. A crash or a full disk leaves the old or the new file, never a torn one, and
// no temporary is left. The temporary name is `name` + ".tmp-" + random hex.
WriteResult write_atomically(int dir_fd, const std::string& name, std::string_view bytes, unsigned mode,
                             ExistingMode existing = ExistingMode::replace);

// The same for the file at `target`, in its folder as the path names it.
WriteResult write_atomically(const std::string& target, std::string_view bytes, unsigned mode,
                             ExistingMode existing = ExistingMode::replace);

// Writes all of `bytes`, retrying after interruptions and short writes. On failure errno tells why.
bool write_all(int fd, std::string_view bytes);

// What the file system says of one item.
struct FileInfo {
    enum class Kind { regular, directory, symlink, other };
    Kind kind = Kind::other;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    unsigned permissions = 0;  // the mode's permission bits (07777)
    std::uint64_t allocated = 0;  // bytes of the blocks it occupies (st_blocks × 512)
    std::int64_t access_time = 0;  // last access, seconds since the epoch
    std::uint32_t owner = 0;

    bool is_regular() const { return kind == Kind::regular; }
    bool is_dir() const { return kind == Kind::directory; }
    bool is_symlink() const { return kind == Kind::symlink; }
    // The same file, whatever names it has now.
    bool same_item(const FileInfo& other) const { return device == other.device && inode == other.inode; }
};

SysResult<FileInfo> file_info(const std::string& path);                // follows links
SysResult<FileInfo> link_info(const std::string& path);                // a link itself, not its target
SysResult<FileInfo> link_info_at(int dir_fd, const std::string& name);  // a link itself, not its target
SysResult<FileInfo> open_file_info(int fd);

// The user this process runs as (its real user id), who owns what it may treat as the user's own.
std::uint32_t current_user();

// Opens an item for reading without waiting, so a named pipe at the name cannot stall the caller.
// The path form follows links; the folder-relative form refuses a link (ELOOP).
SysResult<UniqueFd> open_for_reading(const std::string& path);
SysResult<UniqueFd> open_for_reading_at(int dir_fd, const std::string& name);

// Everything in the regular file open at `fd`. Anything that is not a regular file fails with
// EINVAL, a file larger than `max_bytes` with EFBIG.
SysResult<std::string> read_regular(int fd, std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// A whole regular file named `name` in the folder `dir_fd` (links followed), into `out`, which a
// caller reading many small files reuses between calls: as few system calls as a small file allows,
// and never a wait on a pipe. False when it cannot be opened or read, is not a regular file or
// holds more than `max_bytes`.
bool read_small_at(int dir_fd, const std::string& name, std::string& out, std::uint64_t max_bytes);

// Whether this process may run the file at `path` (the system's execute permission check).
bool may_execute(const std::string& path);

// Creates or truncates `path` (mode 0666 before the process's mask) and writes `bytes` into it.
// The error is the system error's text.
Result<void> write_file(const std::string& path, std::string_view bytes);

bool set_mode(int fd, unsigned mode);

SysResult<void> remove_file(const std::string& path);
SysResult<void> remove_at(int dir_fd, const std::string& name);

// Renames `from` to `to` in the folder `dir_fd`, failing with EEXIST rather than replacing what is
// at `to`. A link is renamed itself.
SysResult<void> rename_no_replace(int dir_fd, const std::string& from, const std::string& to);

// The names in the folder open at `dir_fd` ("." and ".." left out); none when it cannot be read.
std::vector<std::string> list_dir_at(int dir_fd);

// Waits for an exclusive advisory lock (flock) on the open file or folder; released when the last
// descriptor of it closes.
SysResult<void> lock_exclusive(int fd);

// Tries an exclusive advisory lock (flock) without waiting: false when another open file holds
// one, which a lock of another descriptor of this same process counts as.
SysResult<bool> try_lock_exclusive(int fd);

// The shared forms: any number of holders at once, none while an exclusive lock is held.
SysResult<void> lock_shared(int fd);
SysResult<bool> try_lock_shared(int fd);

// Creates `name` in `dir_fd` exclusively (never through a link, never over anything), mode 0600,
// opened for appending: each write lands at the end as one piece.
SysResult<UniqueFd> create_for_appending_at(int dir_fd, const std::string& name);

// Opens the existing `name` in `dir_fd` for appending, without waiting and never through a link
// (ELOOP): each write lands at the end as one piece.
SysResult<UniqueFd> open_for_appending_at(int dir_fd, const std::string& name);

// Makes the bytes written to the open file durable (fdatasync).
SysResult<void> sync_data(int fd);

// Opens (creating it, mode 0600) the regular file `name` in `dir_fd` for locking. Anything else at
// the name (a link, which would point the lock elsewhere, a pipe) is removed and replaced first; an
// empty descriptor when that fails.
UniqueFd open_lock_file(int dir_fd, const std::string& name);

}  // namespace pocavel::platform
