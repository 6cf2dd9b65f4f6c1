#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace pocavel::platform
