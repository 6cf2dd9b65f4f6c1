// Sizing benchmark: list_subdirs against du run once per child, one after another, and
// get_dir_size against a bare du on a large tree. Also shows how the parallelism bound was chosen.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "timing.hpp"
#include "core/process.hpp"
#include "storage/sizing.hpp"
#include "system/list_subdirs.hpp"

namespace fs = std::filesystem;
using pocavel::bench::median_seconds;

namespace {


}  // namespace

int main() {
    fs::path root = fs::temp_directory_path() / ("pocavel-sizing-bench-" + std::to_string(getpid()));
    fs::path caches = root / "Library/Caches";
    std::vector<std::string> children;
    for (int i = 0; i < 200; ++i) {
        fs::path child = caches / ("child-" + std::to_string(i));
        fs::create_directories(child / "sub");
        for (int f = 0; f < 20; ++f) std::ofstream(child / "sub" / std::to_string(f)) << std::string(2000 + i * 10, 'x');
        children.push_back(child.string());
    }
    setenv("HOME", root.c_str(), 1);

    double sequential = median_seconds(3, [&] {
        for (const auto& c : children) (void)pocavel::process::run("du", {"-sk", c});
    });
    double listing = median_seconds(3, [&] { (void)pocavel::system::list_subdirs(caches.string()); });
    std::printf("list_subdirs of 200 children: %.3f s; 200 sequential du -sk: %.3f s; ratio %.2f (goal <= 0.6)\n",
                listing, sequential, listing / sequential);

    for (std::size_t bound : {1, 2, 4, 8, 16}) {
        double t = median_seconds(3, [&] {
            pocavel::storage::parallel_for(children.size(), bound,
                                           [&](std::size_t i) { (void)pocavel::storage::get_dir_size(children[i]); });
        });
        std::printf("  parallelism %2zu: %.3f s (ratio %.2f)%s\n", bound, t, t / sequential,
                    bound == pocavel::storage::kSizingParallelism ? "  <- kSizingParallelism" : "");
    }

    const std::string large = "/usr";
    double bare = median_seconds(3, [&] { (void)pocavel::process::run("du", {"-sk", large}); });
    double ours = median_seconds(3, [&] { (void)pocavel::storage::get_dir_size(large); });
    std::printf("get_dir_size(%s): %.3f s; du -sk: %.3f s; ratio %.3f (goal < 1.05)\n", large.c_str(), ours, bare,
                ours / bare);

    fs::remove_all(root);
    return 0;
}
