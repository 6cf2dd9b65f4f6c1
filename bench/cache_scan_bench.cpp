// Cache scan benchmark: scan_caches on a generated HOME of about 100,000 files across the eleven
// default places, against `du -sk` run on each place one after another.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "timing.hpp"
#include "core/process.hpp"
#include "storage/cache_scan.hpp"

namespace fs = std::filesystem;
using pocavel::bench::median;
using pocavel::bench::seconds;

namespace {


const char* const kPlaces[] = {
    "Library/Caches/Google/Chrome",
    "Library/Caches/com.apple.Safari",
    "Library/Caches/company.thebrowser.Browser",
    "Library/Caches/com.tinyspeck.slackmacgap",
    "Library/Caches/notion.id",
    "Library/Logs",
    "Library/Developer/Xcode/DerivedData",
    "Library/Developer/CoreSimulator",
    ".npm/_cacache",
    "Library/Caches/pip",
    "Library/Application Support/Adobe/Common/Media Cache Files",
};

}  // namespace

int main() {
    fs::path home = fs::temp_directory_path() / ("pocavel-scan-bench-" + std::to_string(getpid()));
    constexpr int kFilesPerPlace = 9091;  // 11 places: about 100,000 files
    constexpr int kFilesPerFolder = 101;
    std::vector<std::string> places;
    for (const char* place : kPlaces) {
        fs::path base = home / place;
        for (int f = 0; f < kFilesPerPlace; ++f) {
            fs::path folder = base / ("d" + std::to_string(f / kFilesPerFolder));
            if (f % kFilesPerFolder == 0) fs::create_directories(folder);
            std::ofstream(folder / std::to_string(f)) << std::string(64 + f % 512, 'x');
        }
        places.push_back(base.string());
    }
    setenv("HOME", home.c_str(), 1);

    std::size_t found = 0;
    auto reference = [&] {
        for (const auto& p : places) (void)pocavel::process::run("du", {"-sk", p});
    };
    auto scan = [&] { found = pocavel::storage::scan_caches("en", false)->size(); };
    reference();  // warm the cache
    // The two alternate, and the ratio is taken per pair, so load from elsewhere hits both alike.
    std::vector<double> sequential_t, scan_t, ratios;
    for (int round = 0; round < 9; ++round) {
        sequential_t.push_back(seconds(reference));
        scan_t.push_back(seconds(scan));
        ratios.push_back(scan_t.back() / sequential_t.back());
    }
    std::printf("scan_caches of %zu places (%d files): %.3f s; sequential du -sk per place: %.3f s; ratio %.2f "
                "(goal <= 0.7)\n",
                found, kFilesPerPlace * 11, median(scan_t), median(sequential_t), median(ratios));

    fs::remove_all(home);
    return 0;
}
