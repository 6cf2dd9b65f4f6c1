/*
 * Lists a folder given by an open descriptor, and reads an entry's modification time relative to
 * one, without walking a path. Each entry's kind comes from readdir's d_type, with a per-entry
 * lookup through link_info_at only when the filesystem leaves the type unknown.
 */
#include "platform/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace pocavel::platform {

SysResult<std::vector<DirEntry>> list_entries_at(int dir_fd) {
    // The listing owns its descriptor, so it gets one of its own.
    UniqueFd listing(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return std::unexpected(errno);
    DIR* dir = ::fdopendir(listing.get());
    if (dir == nullptr) return std::unexpected(errno);
    // Released only after fdopendir succeeds: from then on closedir is the one call that closes
    // it, and on failure UniqueFd still closes it. The caller's dir_fd is never closed.
    listing.release();
    std::vector<DirEntry> entries;
    int err = 0;
    for (;;) {
        // readdir returns null both at the end and on error; only a non-zero errno, cleared here
        // first, tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            err = errno;
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        DirEntry out{std::string(name), FileInfo::Kind::other};
        switch (entry->d_type) {
            case DT_REG: out.kind = FileInfo::Kind::regular; break;
            case DT_DIR: out.kind = FileInfo::Kind::directory; break;
            case DT_LNK: out.kind = FileInfo::Kind::symlink; break;
            case DT_UNKNOWN:
                // If the lookup fails, the entry stays other, as do fifos, sockets and devices
                // through the default case.
                if (auto info = link_info_at(::dirfd(dir), out.name)) out.kind = info->kind;
                break;
            default: break;
        }
        entries.push_back(std::move(out));
    }
    ::closedir(dir);
    // A read error discards the entries gathered so far.
    if (err != 0) return std::unexpected(err);
    return entries;
}

SysResult<std::int64_t> modify_time_at(int dir_fd, const std::string& name) {
    struct stat st{};
    // AT_SYMLINK_NOFOLLOW gives a link's own time, not its target's; only whole seconds are kept.
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

}  // namespace pocavel::platform
