#pragma once

// What the parallel folder walks share: a folder met by a walk, opened relative to its parent while
// the parent is held open, and found again name by name once it is not.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/files.hpp"

namespace pocavel::platform::folder_walk {

inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

struct Folder {
    Folder(std::shared_ptr<Folder> parent, std::string name, dev_t device, ino_t inode)
        : parent(std::move(parent)), name(std::move(name)), device(device), inode(inode) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    std::shared_ptr<Folder> parent;  // null for the walked path itself
    std::string name;                // in the parent; the whole path for the walked one
    dev_t device;
    ino_t inode;

    std::mutex mutex;
    int fd = -1;               // held while subfolders still have to open themselves from it
    std::size_t unopened = 0;  // subfolders that have not yet done so
};

struct InodeHash {
    std::size_t operator()(const std::pair<dev_t, ino_t>& id) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.second) * 0x9E3779B97F4A7C15ULL ^
                                          static_cast<std::uint64_t>(id.first));
    }
};

// Counts an item with several names once: the first name met has its blocks, the others none.
class LinkedItems {
public:
    // The item's blocks (512-byte units, as st_blocks counts them), or 0 for a further name of an
    // item with several links.
    std::uint64_t blocks_of(const struct stat& st);

private:
    std::mutex mutex_;
    std::unordered_set<std::pair<dev_t, ino_t>, InodeHash> seen_;
};

// Opens the listed `folder` below `dir_fd` without following a link, and checks it is still the
// folder listed (ENOENT when it was replaced).
SysResult<UniqueFd> open_listed(int dir_fd, const Folder& folder);

// Opens a listed subfolder from its parent, and lets the parent go once its last subfolder is open.
// With `wanted` false only the parent's count is settled, and the answer is error 0.
SysResult<UniqueFd> open_subfolder(Folder& folder, bool wanted);

// Keeps the listed folder's descriptor for its `subfolders` to open themselves from, while the
// budget of held folders allows; otherwise closes it, and they find it again from an ancestor.
void hold_for_subfolders(Folder& folder, UniqueFd fd, std::size_t subfolders);

// Whether the folder `st` describes is `folder` or one above it: a bind mount of a folder above
// itself, which a walk leaves out as du does.
bool is_ancestor(const Folder& folder, const struct stat& st);

// The folder's whole path, from the walked path down.
std::string path_of(const Folder& folder);

}  // namespace pocavel::platform::folder_walk
