/*
 * Measures disk usage on one shared LIFO thread pool and reports progress while the caller waits.
 * measure hands each path to platform::measure_disk_usage with post_walk_piece as its scheduler.
 * Each walk's callback fills its own slot of a shared Batch and signals, while the calling thread
 * wakes at least every 100 ms to push progress and returns once every slot is filled.
 * get_dir_size, get_dir_sizes and path_sizes_each sit on measure, and path_sizes sums the last of
 * these. regular_files_usage and parallel_for stand apart, one statting files directly and the
 * other running work on short-lived threads.
 */
#include "storage/sizing.hpp"

#include <set>
#include <utility>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <optional>
#include <thread>

#include "core/events.hpp"
#include "core/lifo_pool.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "platform/disk_usage.hpp"
#include "platform/files.hpp"

namespace pocavel::storage {

namespace {

using namespace std::chrono_literals;

constexpr auto kProgressInterval = 100ms;

// The pieces of every walk, newest first: a walk then goes depth first, which keeps the number of
// folders waiting for their subfolders (and so of open descriptors) small. Never destroyed, so exit
// does not wait for a walk.
LifoPool& pool() {
    static auto* shared = new LifoPool(kSizingParallelism);
    return *shared;
}

// Walks of one request, each answering into its own slot.
struct Batch {
    std::mutex mutex;
    std::condition_variable finished_one;
    std::vector<std::optional<Result<std::uint64_t>>> results;
    std::size_t finished = 0;
    std::atomic<std::uint64_t> counted{0};
};

std::vector<Result<std::uint64_t>> measure(const std::vector<std::string>& paths, SizingProgress* progress) {
    // Shared with every walk callback, so the batch stays alive however late a callback runs;
    // results hold one empty slot per path, filled once by that path's walk.
    auto batch = std::make_shared<Batch>();
    batch->results.resize(paths.size());
    // Without a progress object the walks still need a counter to add bytes to, so the batch's own
    // counter takes them.
    auto* counter = progress ? &progress->bytes() : &batch->counted;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        platform::measure_disk_usage(
            paths[i], post_walk_piece,
            [batch, i](platform::SysResult<std::uint64_t> size) {
                {
                    std::lock_guard lock(batch->mutex);
                    // Any walk error becomes kUnreadableError; the platform error itself is not
                    // kept.
                    batch->results[i] = size ? Result<std::uint64_t>(*size) : fail(kUnreadableError);
                    ++batch->finished;
                }
                batch->finished_one.notify_all();
            },
            counter);
    }

    std::unique_lock lock(batch->mutex);
    std::size_t reported_done = 0;
    for (;;) {
        if (progress) {
            // The first place still measuring, in request order, is the one shown (the last one
            // once all are done).
            std::size_t first = 0;
            while (first + 1 < paths.size() && batch->results[first]) ++first;
            // places_done accumulates, so only the walks finished since the last pass are added: 3
            // reported before and 5 finished now adds 2.
            progress->places_done(batch->finished - reported_done);
            reported_done = batch->finished;
            progress->place_started(paths[first]);
            // The mutex is released around report so walk callbacks are not held up while the
            // event is emitted.
            lock.unlock();
            progress->report();
            lock.lock();
        }
        if (batch->finished == paths.size()) break;
        // Wakes on any finished walk or after 100 ms, so progress keeps flowing during one long
        // walk.
        batch->finished_one.wait_for(lock, kProgressInterval);
    }
    std::vector<Result<std::uint64_t>> sizes;
    sizes.reserve(paths.size());
    // Every slot is filled here, since the loop ends only when finished equals the path count.
    for (auto& r : batch->results) sizes.push_back(std::move(*r));
    return sizes;
}

}  // namespace

SizingProgress::SizingProgress(std::string scan, std::size_t places_total, events::Sink emit)
    : scan_(std::move(scan)), places_total_(places_total), emit_(std::move(emit)) {}

void SizingProgress::place_started(const std::string& place) {
    std::lock_guard lock(mutex_);
    current_ = place;
}

void SizingProgress::places_done(std::size_t count) { places_done_ += count; }

void SizingProgress::report() {
    Json payload;
    {
        std::lock_guard lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (reported_ && now - last_ < kProgressInterval) return;
        reported_ = true;
        last_ = now;
        payload = Json{{"scan", scan_},
                       {"places_done", places_done_.load()},
                       {"places_total", places_total_},
                       {"bytes_counted", bytes_.load()},
                       {"current", text::lossy_utf8(current_)}};
    }
    emit_("sizing-progress", payload);
}

void post_walk_piece(std::function<void()> piece) { pool().post(std::move(piece)); }

Result<std::uint64_t> get_dir_size(const std::string& path) { return std::move(measure({path}, nullptr).front()); }

void parallel_for(std::size_t count, std::size_t parallelism, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    // At least one thread and never more than the items; the caller is one of them, so parallelism
    // 4 on 10 items starts 3 extra threads.
    std::size_t threads = std::max<std::size_t>(1, std::min(parallelism, count));
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    // The jthreads join when pool leaves scope, so the function returns only after every item is
    // done.
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
}

std::vector<Result<std::uint64_t>> get_dir_sizes(const std::vector<std::string>& paths, SizingProgress* progress) {
    // With no paths measure would read paths[0] to show progress, so an empty list returns at
    // once.
    if (paths.empty()) return {};
    return measure(paths, progress);
}

std::vector<std::uint64_t> path_sizes_each(const std::vector<std::string>& paths, SizingProgress* progress) {
    std::vector<std::uint64_t> sizes(paths.size(), 0);
    std::vector<std::string> dirs;
    std::vector<std::size_t> slots;
    std::size_t others = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto info = platform::file_info(paths[i]);
        if (info && info->is_dir()) {
            dirs.push_back(paths[i]);
            slots.push_back(i);
        } else {
            // Anything that is not a folder counts as done at once, at 0 bytes when its metadata
            // cannot be read.
            if (info) sizes[i] = info->size;
            ++others;
        }
    }
    if (progress) {
        progress->places_done(others);
        // With no folders measure reports nothing, so the one progress event is emitted here.
        if (dirs.empty()) progress->report();
    }
    auto measured = get_dir_sizes(dirs, progress);
    // A folder that cannot be read whole counts as 0 bytes.
    for (std::size_t d = 0; d < dirs.size(); ++d) sizes[slots[d]] = measured[d].value_or(0);
    return sizes;
}

std::uint64_t path_sizes(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (auto size : path_sizes_each(paths)) total += size;
    return total;
}

std::uint64_t regular_files_usage(const std::vector<std::string>& files) {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::uint64_t total = 0;
    for (const auto& file : files) {
        auto info = platform::link_info(file);
        if (!info || !info->is_regular()) continue;
        // Several names of one file share a device and inode pair, so only the first adds its
        // blocks.
        if (!seen.emplace(info->device, info->inode).second) continue;
        total += info->allocated;
    }
    // Rounds the sum up to whole KiB once, for example 1500 bytes gives 2048.
    return (total + 1023) / 1024 * 1024;
}

}  // namespace pocavel::storage
