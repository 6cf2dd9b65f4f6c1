#include "platform/disk_usage.hpp"

#include "platform/linux/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pocavel::platform {
namespace {

using folder_walk::Folder;
using folder_walk::is_ancestor;
using folder_walk::open_listed;
using folder_walk::open_subfolder;

struct Walk {
    PostTask post;
    UsageDone done;
    std::atomic<std::uint64_t>* counted;

    std::atomic<std::uint64_t> blocks{0};  // 512-byte units, as st_blocks counts them
    std::atomic<std::size_t> pending{1};   // pieces posted and not yet finished
    std::atomic<int> error{0};

    folder_walk::LinkedItems linked;

    void fail(int e) {
        int none = 0;
        error.compare_exchange_strong(none, e != 0 ? e : EIO);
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

void visit(const std::shared_ptr<Walk>& walk, const std::shared_ptr<Folder>& folder);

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
            units += walk->linked.blocks_of(st);
            if (S_ISDIR(st.st_mode)) subfolders.push_back(std::make_shared<Folder>(folder, name, st.st_dev, st.st_ino));
        }
    }
    walk->add(units);
    if (subfolders.empty()) return;
    folder_walk::hold_for_subfolders(*folder, std::move(fd), subfolders.size());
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
        walk->add(walk->linked.blocks_of(st));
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
