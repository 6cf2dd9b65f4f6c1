#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace pocavel::platform {

// Runs a piece of a walk soon, on any thread. Pieces of one walk may run at the same time.
using PostTask = std::function<void(std::function<void()>)>;

// Called once when a walk ends, from whichever thread ran its last piece.
using UsageDone = std::function<void(SysResult<std::uint64_t>)>;

// Measures the disk usage of `path` as `du -sk` does: the allocated blocks of every file, folder
// and link in the tree (an item with several hard links once), symbolic links never followed (not
// even `path` itself), mount points crossed. The total is rounded up to whole KiB once, at the end,
// as du rounds it. Any item that cannot be read, including one that vanishes between its folder's
// listing and its own inspection, fails the walk with its error number, as it makes du exit with
// status 1.
//
// Every folder below `path` is one piece handed to `post`, so a large tree spreads over whatever
// threads run the pieces; a walk keeps no recursion on the C++ stack and holds a bounded number of
// folders open. `counted`, when given, grows by the bytes found as they are found (for progress).
void measure_disk_usage(const std::string& path, PostTask post, UsageDone done,
                        std::atomic<std::uint64_t>* counted = nullptr);

// A file as a map of disk usage shows it.
struct MappedFile {
    std::string name;          // in its folder; the whole path in DiskMap::large_files
    std::uint64_t blocks = 0;  // 512-byte units, as st_blocks counts them
    std::int64_t accessed = 0;  // seconds since the epoch
    std::int64_t modified = 0;
};

// A folder of a map: what its whole tree holds, and, above the map's depth, its parts.
struct MappedFolder {
    std::string name;          // in its parent; the whole path for the mapped one
    std::uint64_t blocks = 0;  // the tree below it, itself included, as du counts it
    bool listed = false;       // its parts below are known (it lies above the depth)
    std::vector<MappedFolder> folders;
    std::vector<MappedFile> files;  // its largest files, in no order, at most MapOptions::files_per_folder ...
    std::uint64_t other_file_blocks = 0;  // ... and what the rest of its files hold
    std::size_t other_files = 0;
};

struct DiskMap {
    MappedFolder root;
    std::vector<MappedFile> large_files;  // anywhere in the tree, largest first
    std::size_t unreadable = 0;           // items left out because they could not be read
};

struct MapOptions {
    int depth = 3;                       // folders this far below the mapped one still show their parts
    std::size_t files_per_folder = 50;
    std::uint64_t large_file_bytes = 100ULL << 20;  // allocated size from which a file is a large one
    const std::atomic<bool>* cancelled = nullptr;   // when it turns true the walk ends with ECANCELED
    std::atomic<std::uint64_t>* counted = nullptr;  // grows by the bytes found, as measure_disk_usage's
};

using MapDone = std::function<void(SysResult<DiskMap>)>;

// Maps the disk usage of the folder `path` in one walk, with measure_disk_usage's rules and
// numbers (a folder's blocks are what `du` adds up for it), except that an item that cannot be read
// or vanishes is left out and counted, not fatal: only `path` itself failing fails the map.
void map_disk_usage(const std::string& path, const MapOptions& options, PostTask post, MapDone done);

}  // namespace pocavel::platform
