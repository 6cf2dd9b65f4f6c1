/*
 * Builds a tree of the disk space a folder and everything below it takes, walking folders in
 * parallel through the caller's `post` task runner. map_disk_usage posts start, which lists the
 * root, and each listed folder posts one visit per subfolder. The shared Map counts unfinished
 * pieces in `pending`, so the last finish_piece settles the Node tree into a MappedFolder and
 * hands it, or an error number, to `done`. Folders shallower than options.depth get nodes and kept
 * files of their own, while deeper ones add their blocks to their ancestor's node at the depth.
 * Hard-linked items are counted once through `linked`, and large regular files are gathered across
 * the whole walk.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/disk_usage.hpp"
#include "platform/linux/folder_walk.hpp"

namespace pocavel::platform {
namespace {

using folder_walk::Folder;

// A folder of the map while the walk goes on. Only the listing of its own folder writes its parts;
// every folder below the depth adds to the node of its ancestor at the depth.
struct Node {
    explicit Node(std::string name) : name(std::move(name)) {}

    std::string name;
    // Atomic because each listing below the depth adds its folder's total here, from whichever
    // thread runs it.
    std::atomic<std::uint64_t> own{0};  // blocks of itself, its files and what lies below without a node
    // Set only once the folder was opened and its listing began; a folder that could not be opened
    // stays false.
    bool listed = false;
    std::vector<std::unique_ptr<Node>> folders;
    // Holds at most options.files_per_folder entries; keep_file moves the rest into
    // other_file_blocks and other_files.
    std::vector<MappedFile> files;  // a heap, smallest on top
    std::uint64_t other_file_blocks = 0;
    std::size_t other_files = 0;
};

// A greater-than order: the heap algorithms then keep the smallest on top, and std::sort puts the
// largest first.
bool larger(const MappedFile& a, const MappedFile& b) { return a.blocks > b.blocks; }

struct Map {
    MapOptions options;
    PostTask post;
    MapDone done;

    Node root;
    folder_walk::LinkedItems linked;
    // Starts at one for the start piece itself, so the count cannot reach zero before the root's
    // subfolders are added.
    std::atomic<std::size_t> pending{1};
    std::atomic<std::size_t> unreadable{0};
    int root_error = 0;  // written only before the first piece is posted

    // Guards large_files, which any walking thread may append to.
    std::mutex large_mutex;
    std::vector<MappedFile> large_files;

    explicit Map(std::string path) : root(std::move(path)) {}

    bool cancelled() const { return options.cancelled && options.cancelled->load(std::memory_order_relaxed); }

    void found(std::uint64_t blocks) {
        // st_blocks counts 512-byte units, so progress is reported in bytes.
        if (options.counted) *options.counted += blocks * 512;
    }

    // A vanished item is simply gone; anything else that cannot be read is left out and counted.
    void unreadable_item(int error) {
        if (error != ENOENT) ++unreadable;
    }

    void finish_piece();
};

struct Piece {
    std::shared_ptr<Folder> folder;
    Node* node;  // its own node, or its ancestor's at the depth
    int depth;
};

// Moves names and files out of the nodes, so it runs once. A folder's blocks are its own plus the
// settled totals of its child folders, added bottom-up: own 8 with children of 16 and 24 gives 48.
MappedFolder settle(Node& node) {
    MappedFolder out;
    out.name = std::move(node.name);
    out.blocks = node.own.load();
    out.listed = node.listed;
    out.folders.reserve(node.folders.size());
    for (auto& sub : node.folders) {
        out.folders.push_back(settle(*sub));
        out.blocks += out.folders.back().blocks;
    }
    out.files = std::move(node.files);
    out.other_file_blocks = node.other_file_blocks;
    out.other_files = node.other_files;
    return out;
}

void Map::finish_piece() {
    // The decrement is atomic, so exactly one caller sees zero; every other piece returns here.
    if (--pending != 0) return;
    // A failure on the root comes before cancellation, and either one gives no map.
    if (root_error != 0) return done(std::unexpected(root_error));
    if (cancelled()) return done(std::unexpected(ECANCELED));
    DiskMap map;
    map.root = settle(root);
    // Sorted once at the end, because threads append in any order.
    std::sort(large_files.begin(), large_files.end(), larger);
    map.large_files = std::move(large_files);
    map.unreadable = unreadable.load();
    done(std::move(map));
}

// Keeps the folder's largest files, the smallest of them on top of the heap.
void keep_file(const MapOptions& options, Node& node, MappedFile file) {
    if (options.files_per_folder == 0) {
        node.other_file_blocks += file.blocks;
        ++node.other_files;
        return;
    }
    // With files_per_folder 2 and files of 4, 9 and 1 blocks, the third push makes three. pop_heap
    // moves the 1 from the top to the back, where it is counted as other and dropped, leaving 4
    // and 9.
    node.files.push_back(std::move(file));
    std::push_heap(node.files.begin(), node.files.end(), larger);
    if (node.files.size() > options.files_per_folder) {
        std::pop_heap(node.files.begin(), node.files.end(), larger);
        node.other_file_blocks += node.files.back().blocks;
        ++node.other_files;
        node.files.pop_back();
    }
}

void visit(const std::shared_ptr<Map>& map, const Piece& piece);

void list(const std::shared_ptr<Map>& map, const Piece& piece, UniqueFd fd) {
    Folder& folder = *piece.folder;
    const bool parts = piece.depth < map->options.depth;  // then the node is this folder's own
    if (parts) piece.node->listed = true;
    // Aligned so each record in the buffer can be read as a dirent64.
    alignas(struct dirent64) char buffer[32 * 1024];
    std::vector<Piece> subfolders;
    std::uint64_t units = 0;
    for (;;) {
        // Stopping still adds what was counted so far; finish_piece then reports ECANCELED.
        if (map->cancelled()) break;
        ssize_t got = ::getdents64(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            map->unreadable_item(errno);
            break;
        }
        if (got == 0) break;
        // Records vary in length, and d_reclen steps to the next one.
        for (ssize_t at = 0; at < got;) {
            auto* entry = reinterpret_cast<struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            struct stat st{};
            if (::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                map->unreadable_item(errno);
                continue;
            }
            // A folder that is one of its own ancestors is a cycle and is left out entirely,
            // neither counted nor entered.
            if (S_ISDIR(st.st_mode) && folder_walk::is_ancestor(folder, st)) continue;
            std::uint64_t blocks = map->linked.blocks_of(st);
            if (S_ISDIR(st.st_mode)) {
                auto sub = std::make_shared<Folder>(piece.folder, name, st.st_dev, st.st_ino);
                Node* target = piece.node;
                // Within the depth, the subfolder's node starts with the blocks of its own entry,
                // and these are reported at once because its listing adds only its contents.
                if (parts) {
                    target = piece.node->folders.emplace_back(std::make_unique<Node>(name)).get();
                    target->own = blocks;
                    map->found(blocks);
                } else {
                    // Beyond the depth, the subfolder's own blocks join this folder's total, just
                    // like a file's.
                    units += blocks;
                }
                // Queued, not posted, so hold_for_subfolders learns the final count before any
                // subfolder opens through this descriptor.
                subfolders.push_back({std::move(sub), target, piece.depth + 1});
                continue;
            }
            units += blocks;
            // Measured by allocated space, not st_size: with large_file_bytes at 1048576, a file
            // needs at least 2048 blocks.
            if (S_ISREG(st.st_mode) && blocks * 512 >= map->options.large_file_bytes) {
                MappedFile large{folder_walk::path_of(folder) + "/" + name, blocks, st.st_atim.tv_sec,
                                 st.st_mtim.tv_sec};
                std::lock_guard lock(map->large_mutex);
                map->large_files.push_back(std::move(large));
            }
            if (parts) keep_file(map->options, *piece.node, {name, blocks, st.st_atim.tv_sec, st.st_mtim.tv_sec});
        }
    }
    // Added once per folder, not per item, so the walking threads rarely touch the same counter.
    piece.node->own += units;
    map->found(units);
    if (subfolders.empty()) return;
    folder_walk::hold_for_subfolders(folder, std::move(fd), subfolders.size());
    // Raised before posting, so a subfolder that finishes fast cannot bring the count to zero too
    // early.
    map->pending += subfolders.size();
    for (auto& sub : subfolders) {
        map->post([map, sub = std::move(sub)] { visit(map, sub); });
    }
}

void visit(const std::shared_ptr<Map>& map, const Piece& piece) {
    // When cancelled it opens nothing but still releases its share of the parent's held
    // descriptor; the error 0 it then gives is not counted as unreadable.
    auto fd = folder_walk::open_subfolder(*piece.folder, !map->cancelled());
    if (fd) {
        list(map, piece, std::move(*fd));
    } else if (fd.error() != 0) {
        map->unreadable_item(fd.error());
    }
    // Every visit finishes its piece whatever happened, balancing the increment made when it was
    // posted.
    map->finish_piece();
}

void start(const std::shared_ptr<Map>& map, const std::string& path) {
    struct stat st{};
    if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        map->root_error = errno;
    } else if (!S_ISDIR(st.st_mode)) {
        // A link to a folder is not followed, so it also gives ENOTDIR.
        map->root_error = ENOTDIR;
    } else {
        map->root.own = map->linked.blocks_of(st);
        map->found(map->root.own);
        auto top = std::make_shared<Folder>(nullptr, path, st.st_dev, st.st_ino);
        auto fd = folder_walk::open_listed(AT_FDCWD, *top);
        if (fd) {
            // The root is listed on this task at depth 0, with the Map's own root as its node.
            list(map, {top, &map->root, 0}, std::move(*fd));
        } else {
            map->root_error = fd.error();
        }
    }
    // Releases the starting count of one.
    map->finish_piece();
}

}  // namespace

void map_disk_usage(const std::string& path, const MapOptions& options, PostTask post, MapDone done) {
    auto map = std::make_shared<Map>(path);
    map->options = options;
    map->post = std::move(post);
    map->done = std::move(done);
    // Each task copies the shared Map, which keeps `post` and `done` alive until the last piece
    // finishes.
    auto& poster = map->post;
    poster([map, path] { start(map, path); });
}

}  // namespace pocavel::platform
