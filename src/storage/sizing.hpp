#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.hpp"
#include "core/result.hpp"

namespace pocavel::storage {

// Threads of the one pool that walks every tree the program measures. Each folder of a tree is a
// piece of its own, so a single large folder keeps them all busy and many small paths share them.
// Measured with bench/sizing_bench on 2 busy cores: on a cached 100,000-file tree every bound from
// 2 to 8 takes the same time (about 0.8 of one du), since the walk is system calls and the cores
// are the limit; a cold cache leaves walks waiting on the disk, where a few more in flight help.
inline constexpr std::size_t kSizingParallelism = 4;

// The answer for anything that cannot be measured whole.
inline constexpr const char* kUnreadableError =
    "一部の項目を読み取れません。権限を確認してください / Some items could not be read";

// What a scan tells the page while it measures: `sizing-progress` events with the payload
// {"scan", "places_done", "places_total", "bytes_counted", "current"}, one when measuring starts
// and then at most one every 100 ms while it goes on, through `emit` (the call's events).
class SizingProgress {
public:
    SizingProgress(std::string scan, std::size_t places_total, events::Sink emit = &events::emit);

    std::atomic<std::uint64_t>& bytes() { return bytes_; }
    void place_started(const std::string& place);
    void places_done(std::size_t count);
    // Emits when the last event is 100 ms old (or none was emitted yet).
    void report();

private:
    std::string scan_;
    std::size_t places_total_;
    events::Sink emit_;
    std::atomic<std::size_t> places_done_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::mutex mutex_;
    std::string current_;
    bool reported_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Allocated disk usage of a file or folder, in bytes: what `du -sk` prints, times 1024 (see
// platform/disk_usage.hpp). Anything in the tree that cannot be read fails with kUnreadableError.
Result<std::uint64_t> get_dir_size(const std::string& path);

// Sizes every path as get_dir_size does, all on the shared pool, and returns the results in input
// order.
std::vector<Result<std::uint64_t>> get_dir_sizes(const std::vector<std::string>& paths,
                                                 SizingProgress* progress = nullptr);

// Hands a piece of a walk to the pool that runs every walk's pieces (a platform::PostTask).
void post_walk_piece(std::function<void()> piece);

// Runs `work(i)` for every i in [0, count) on at most `parallelism` threads. The shared engine of
// the bounded parallel scans; `work` must only touch its own slot.
void parallel_for(std::size_t count, std::size_t parallelism, const std::function<void(std::size_t)>& work);

// A folder counts with get_dir_size (0 on error), anything else with its length from metadata
// that follows links (0 on error); the sizes are added.
std::uint64_t path_sizes(const std::vector<std::string>& paths);

// path_sizes of each path alone, in input order, all measured at once.
std::vector<std::uint64_t> path_sizes_each(const std::vector<std::string>& paths, SizingProgress* progress = nullptr);

// The disk usage of a set of listed files, as `du -skc` of the regular ones among them gives it:
// the allocated blocks of each (one stat each, a file with several names once), rounded up to whole
// KiB once at the end. Anything else (folders, links, missing names) counts nothing, so a package's
// size is its own files and never the shared folders it also lists.
std::uint64_t regular_files_usage(const std::vector<std::string>& files);

}  // namespace pocavel::storage
