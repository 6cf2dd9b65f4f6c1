// Sizing benchmark: get_dir_size of a 100,000-file tree against one du -sk of it, list_subdirs of
// 200 children against du run once per child, one after another, and how the pool's bound
// (kSizingParallelism) was chosen: the same walk on pools of other sizes.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "timing.hpp"
#include "places/call.hpp"
#include "core/lifo_pool.hpp"
#include "core/process.hpp"
#include "platform/disk_usage.hpp"
#include "storage/sizing.hpp"
#include "system/list_subdirs.hpp"

namespace fs = std::filesystem;
using pocavel::bench::median_seconds;

namespace {

// Turns the callback-based measure_disk_usage into a blocking call. Work is posted to the given
// pool, and the caller waits until the completion callback fires. The size itself is discarded.
void measure_on(pocavel::LifoPool& pool, const std::string& path) {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    pocavel::platform::measure_disk_usage(
        path, [&](std::function<void()> task) { pool.post(std::move(task)); },
        [&](pocavel::platform::SysResult<std::uint64_t>) {
            // done is set under the mutex, so the wait below cannot check it between the store and
            // the notify.
            std::lock_guard lock(mutex);
            done = true;
            done_cv.notify_all();
        });
    std::unique_lock lock(mutex);
    // The predicate also covers the callback running before the wait begins, and spurious wakeups.
    done_cv.wait(lock, [&] { return done; });
}

}  // namespace

int main() {
    fs::path root = pocavel::bench::scratch("sizing");

    fs::path large = root / "large";
    // 1,000 folders in 20 groups of 50, each holding 100 files of 100 to 199 bytes: 100,000 files
    // in all.
    for (int d = 0; d < 1000; ++d) {
        fs::path dir = large / ("group-" + std::to_string(d / 50)) / ("folder-" + std::to_string(d));
        fs::create_directories(dir);
        for (int f = 0; f < 100; ++f) std::ofstream(dir / std::to_string(f)) << std::string(100 + f, 'x');
    }
    double bare = median_seconds(3, [&] { (void)pocavel::process::run("du", {"-sk", large.string()}); });
    double ours = median_seconds(3, [&] { (void)pocavel::storage::get_dir_size(large.string()); });
    std::printf("get_dir_size of 100,000 files: %.3f s; du -sk: %.3f s; ratio %.2f (goal <= 0.8)\n", ours, bare,
                ours / bare);
    // Bounds of 1, 2, 4 and 8. The row whose bound equals kSizingParallelism is marked.
    for (std::size_t bound : {1, 2, 4, 8}) {
        // A new pool is made for each bound and reused for all three timed runs.
        pocavel::LifoPool pool(bound);
        double t = median_seconds(3, [&] { measure_on(pool, large.string()); });
        std::printf("  pool of %zu: %.3f s (ratio %.2f)%s\n", bound, t, t / bare,
                    bound == pocavel::storage::kSizingParallelism ? "  <- kSizingParallelism" : "");
    }

    fs::path caches = root / "home/Library/Caches";
    std::vector<std::string> children;
    for (int i = 0; i < 200; ++i) {
        fs::path child = caches / ("child-" + std::to_string(i));
        fs::create_directories(child / "sub");
        // Each of the 200 children has a sub folder of 20 files of 2,000 + 10·i bytes.
        for (int f = 0; f < 20; ++f) std::ofstream(child / "sub" / std::to_string(f)) << std::string(2000 + i * 10, 'x');
        children.push_back(child.string());
    }
    // HOME is pointed at the generated home, whose Library/Caches is the folder being listed.
    setenv("HOME", (root / "home").c_str(), 1);
    double sequential = median_seconds(3, [&] {
        for (const auto& c : children) (void)pocavel::process::run("du", {"-sk", c});
    });
    // The ratio is taken against the total time of the 200 du processes run one after another.
    double listing = median_seconds(3, [&] { (void)pocavel::system::list_subdirs(caches.string(), pocavel::places::process_call()); });
    std::printf("list_subdirs of 200 children: %.3f s; 200 sequential du -sk: %.3f s; ratio %.3f (goal <= 0.1)\n",
                listing, sequential, listing / sequential);

    fs::remove_all(root);
    return 0;
}
