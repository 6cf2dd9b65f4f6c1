#include "platform/linux/folder_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace pocavel::platform::folder_walk {
namespace {

// Folders held open by all walks together, so their subfolders can be opened relative to them.
// Beyond this a listed folder is closed at once, and its subfolders reach it again from the
// nearest open ancestor, name by name: slower, but a wide and deep tree cannot exhaust the
// process's descriptors.
constexpr int kHeldFolderBudget = 256;
std::atomic<int> held_folders{0};

// Opens `folder` again from its nearest ancestor that is still open (or from its path, for the
// walked folder), one listed name at a time.
SysResult<UniqueFd> reopen(Folder& folder) {
    std::vector<Folder*> below;
    UniqueFd base;
    for (Folder* at = &folder;; at = at->parent.get()) {
        {
            std::lock_guard lock(at->mutex);
            if (at->fd >= 0) {
                base = UniqueFd(::fcntl(at->fd, F_DUPFD_CLOEXEC, 0));
                if (!base) return std::unexpected(errno);
                break;
            }
        }
        if (!at->parent) {
            auto top = open_listed(AT_FDCWD, *at);
            if (!top) return top;
            base = std::move(*top);
            break;
        }
        below.push_back(at);
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        auto next = open_listed(base.get(), **it);
        if (!next) return next;
        base = std::move(*next);
    }
    return base;
}

}  // namespace

Folder::~Folder() {
    if (fd >= 0) {
        ::close(fd);
        --held_folders;
    }
    // A chain of thousands of ancestors is let go one at a time, not by nested destructors.
    auto up = std::move(parent);
    while (up && up.use_count() == 1) {
        auto next = std::move(up->parent);
        up = std::move(next);
    }
}

std::uint64_t LinkedItems::blocks_of(const struct stat& st) {
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
        std::lock_guard lock(mutex_);
        if (!seen_.emplace(st.st_dev, st.st_ino).second) return 0;
    }
    return static_cast<std::uint64_t>(st.st_blocks);
}

SysResult<UniqueFd> open_listed(int dir_fd, const Folder& folder) {
    UniqueFd fd(::openat(dir_fd, folder.name.c_str(), kFolderFlags));
    if (!fd) return std::unexpected(errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    // Replaced between the listing and now: what was listed has vanished.
    if (st.st_dev != folder.device || st.st_ino != folder.inode) return std::unexpected(ENOENT);
    return fd;
}

SysResult<UniqueFd> open_subfolder(Folder& folder, bool wanted) {
    Folder& parent = *folder.parent;
    {
        std::lock_guard lock(parent.mutex);
        if (parent.fd >= 0) {
            SysResult<UniqueFd> fd = wanted ? open_listed(parent.fd, folder) : std::unexpected(0);
            if (--parent.unopened == 0) {
                ::close(parent.fd);
                parent.fd = -1;
                --held_folders;
            }
            return fd;
        }
    }
    if (!wanted) return std::unexpected(0);
    auto parent_fd = reopen(parent);
    if (!parent_fd) return parent_fd;
    return open_listed(parent_fd->get(), folder);
}

void hold_for_subfolders(Folder& folder, UniqueFd fd, std::size_t subfolders) {
    if (held_folders.fetch_add(1) < kHeldFolderBudget) {
        std::lock_guard lock(folder.mutex);
        folder.fd = fd.release();
        folder.unopened = subfolders;
    } else {
        --held_folders;
    }
}

bool is_ancestor(const Folder& folder, const struct stat& st) {
    for (const Folder* at = &folder; at != nullptr; at = at->parent.get()) {
        if (at->device == st.st_dev && at->inode == st.st_ino) return true;
    }
    return false;
}

std::string path_of(const Folder& folder) {
    std::vector<const Folder*> chain;
    for (const Folder* at = &folder; at != nullptr; at = at->parent.get()) chain.push_back(at);
    std::string path = chain.back()->name;
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        if (path.empty() || path.back() != '/') path += '/';
        path += (*it)->name;
    }
    return path;
}

}  // namespace pocavel::platform::folder_walk
