#include "platform/disk_usage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pocavel::platform {
namespace {

// Folders held open by all walks together, so their subfolders can be opened relative to them.
// Beyond this a listed folder is closed at once, and its subfolders reach it again from the
// nearest open ancestor, name by name: slower, but a wide and deep tree cannot exhaust the
// process's descriptors.
constexpr int kHeldFolderBudget = 256;
std::atomic<int> held_folders{0};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

struct Folder {
    Folder(std::shared_ptr<Folder> parent, std::string name, dev_t device, ino_t inode)
        : parent(std::move(parent)), name(std::move(name)), device(device), inode(inode) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    ~Folder() {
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

    std::shared_ptr<Folder> parent;  // null for the measured path itself
    std::string name;                // in the parent; the whole path for the measured one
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

struct Walk {
    PostTask post;
    UsageDone done;
    std::atomic<std::uint64_t>* counted;

    std::atomic<std::uint64_t> blocks{0};  // 512-byte units, as st_blocks counts them
    std::atomic<std::size_t> pending{1};   // pieces posted and not yet finished
    std::atomic<int> error{0};

    std::mutex links_mutex;
    std::unordered_set<std::pair<dev_t, ino_t>, InodeHash> linked;  // items with several links seen so far

    void fail(int e) {
        int none = 0;
        error.compare_exchange_strong(none, e != 0 ? e : EIO);
    }

    // The blocks of one item: none for a further name of an item with several links.
    std::uint64_t blocks_of(const struct stat& st) {
        if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
            std::lock_guard lock(links_mutex);
            if (!linked.emplace(st.st_dev, st.st_ino).second) return 0;
        }
        return static_cast<std::uint64_t>(st.st_blocks);
    }

    // Added once per folder, not per item, so the walking threads rarely touch the same counter.
    void add(std::uint64_t units) {
        blocks += units;
        if (counted) *counted += units * 512;
    }

    void finish_piece() {
        if (--pending != 0) return;
        if (int e = error.load()) {
            done(std::unexpected(e));
        } else {
            // du adds 512-byte blocks and rounds up to whole KiB once, for the total.
            done((blocks.load() + 1) / 2 * 1024);
        }
    }
};

// Opens `name` below `dir_fd` without following a link and checks it is still the folder listed.
SysResult<UniqueFd> open_listed(int dir_fd, const Folder& folder) {
    UniqueFd fd(::openat(dir_fd, folder.name.c_str(), kFolderFlags));
    if (!fd) return std::unexpected(errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    // Replaced between the listing and now: what was listed has vanished, as du would find.
    if (st.st_dev != folder.device || st.st_ino != folder.inode) return std::unexpected(ENOENT);
    return fd;
}

// Opens `folder` again from its nearest ancestor that is still open (or from its path, for the
// measured folder), one listed name at a time.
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

// Opens a listed subfolder from its parent, and lets the parent go once its last subfolder is open.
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

void visit(const std::shared_ptr<Walk>& walk, const std::shared_ptr<Folder>& folder);

bool is_ancestor(const Folder& folder, const struct stat& st) {
    for (const Folder* at = &folder; at != nullptr; at = at->parent.get()) {
        if (at->device == st.st_dev && at->inode == st.st_ino) return true;
    }
    return false;
}

// Counts every item of the open folder and posts each subfolder as a piece of its own.
void list(const std::shared_ptr<Walk>& walk, const std::shared_ptr<Folder>& folder, UniqueFd fd) {
    alignas(struct dirent64) char buffer[32 * 1024];
    std::vector<std::shared_ptr<Folder>> subfolders;
    std::uint64_t units = 0;
    for (;;) {
        if (walk->error.load()) return;
        ssize_t got = ::getdents64(fd.get(), buffer, sizeof buffer);
        if (got < 0) return walk->fail(errno);
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            auto* entry = reinterpret_cast<struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            struct stat st{};
            if (::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return walk->fail(errno);
            // A folder that is one of its own ancestors (a bind mount of a folder above it) is
            // a cycle: du leaves it out, neither counted nor entered, and so does this walk.
            if (S_ISDIR(st.st_mode) && is_ancestor(*folder, st)) continue;
            units += walk->blocks_of(st);
            if (S_ISDIR(st.st_mode)) subfolders.push_back(std::make_shared<Folder>(folder, name, st.st_dev, st.st_ino));
        }
    }
    walk->add(units);
    if (subfolders.empty()) return;
    if (held_folders.fetch_add(1) < kHeldFolderBudget) {
        std::lock_guard lock(folder->mutex);
        folder->fd = fd.release();
        folder->unopened = subfolders.size();
    } else {
        --held_folders;
        fd.reset();
    }
    walk->pending += subfolders.size();
    for (auto& sub : subfolders) {
        walk->post([walk, sub = std::move(sub)] { visit(walk, sub); });
    }
}

void visit(const std::shared_ptr<Walk>& walk, const std::shared_ptr<Folder>& folder) {
    auto fd = open_subfolder(*folder, walk->error.load() == 0);
    if (fd) {
        list(walk, folder, std::move(*fd));
    } else if (fd.error() != 0) {
        walk->fail(fd.error());
    }
    walk->finish_piece();
}

void start(const std::shared_ptr<Walk>& walk, const std::string& path) {
    struct stat st{};
    if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        walk->fail(errno);
    } else {
        walk->add(walk->blocks_of(st));
        if (S_ISDIR(st.st_mode)) {
            auto top = std::make_shared<Folder>(nullptr, path, st.st_dev, st.st_ino);
            auto fd = open_listed(AT_FDCWD, *top);
            if (fd) {
                list(walk, top, std::move(*fd));
            } else {
                walk->fail(fd.error());
            }
        }
    }
    walk->finish_piece();
}

}  // namespace

void measure_disk_usage(const std::string& path, PostTask post, UsageDone done, std::atomic<std::uint64_t>* counted) {
    auto walk = std::make_shared<Walk>();
    walk->post = std::move(post);
    walk->done = std::move(done);
    walk->counted = counted;
    auto& poster = walk->post;
    poster([walk, path] { start(walk, path); });
}

}  // namespace pocavel::platform
