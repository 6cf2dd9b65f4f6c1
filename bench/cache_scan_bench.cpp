// Cache scan benchmark: scan_caches on a generated HOME of about 100,000 files across the eleven
// default places (and on a Linux home of 30 places), against `du -sk` run on each place one after another.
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
#include "places/call.hpp"
#include "storage/cache_scan.hpp"

namespace fs = std::filesystem;
using pocavel::bench::median;
using pocavel::bench::seconds;

namespace {

// Eleven home-relative places. Each receives an equal share of the files.
const std::vector<std::string> kMacosPlaces = {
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

// Thirty places of a Linux home: fixed rows, per-application caches and unnamed caches.
std::vector<std::string> xdg_places() {
    // Nineteen fixed places. The two loops below add the rest by filling the list up to a size.
    std::vector<std::string> places = {
        ".cache/mozilla", ".cache/google-chrome", ".cache/chromium", ".cache/thumbnails", ".npm/_cacache",
        ".cache/yarn", ".cache/pip", ".cache/go-build", ".cargo/registry", ".gradle/caches",
        ".m2/repository", "go/pkg/mod", ".config/Slack/Cache", ".config/Slack/Code Cache",
        ".config/discord/Cache", ".config/Code/CachedData", ".config/Code/GPUCache",
        "snap/firefox/4000/.cache", "snap/chromium/2800/.cache",
    };
    // The size test drives both loops: six per-application caches take the list from 19 to 25
    // entries, then five unnamed caches take it to 30.
    for (int i = 0; places.size() < 25; ++i) places.push_back(".var/app/org.example.App" + std::to_string(i) + "/cache");
    for (int i = 0; places.size() < 30; ++i) places.push_back(".cache/unnamed" + std::to_string(i));
    return places;
}

void measure(const char* layout, const std::vector<std::string>& relative, int total_files, double goal) {
    fs::path home = fs::temp_directory_path() / ("pocavel-scan-bench-" + std::string(layout) + "-" + std::to_string(getpid()));
    constexpr int kFilesPerFolder = 101;
    // This is integer division. With 100,000 files, 11 places get 9,090 each (99,990 in all) and
    // 30 places get 3,333 each (99,990). The printed count is computed the same way, so it reports
    // the real total.
    const int files_per_place = total_files / static_cast<int>(relative.size());
    std::vector<std::string> places;
    for (const auto& place : relative) {
        fs::path base = home / place;
        for (int f = 0; f < files_per_place; ++f) {
            // Files are grouped 101 per subfolder (d0, d1, …). 9,090 files fill exactly 90
            // subfolders and 3,333 fill exactly 33.
            fs::path folder = base / ("d" + std::to_string(f / kFilesPerFolder));
            // A subfolder is created just before its first file, when f is a multiple of 101.
            if (f % kFilesPerFolder == 0) fs::create_directories(folder);
            // File sizes cycle from 64 to 575 bytes.
            std::ofstream(folder / std::to_string(f)) << std::string(64 + f % 512, 'x');
        }
        places.push_back(base.string());
    }
    setenv("HOME", home.c_str(), 1);
    setenv("POCAVEL_HOME_LAYOUT", layout, 1);
    // Any XDG directories inherited from the caller's environment are cleared, so only HOME and
    // the chosen layout are set for the scan.
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(name);

    std::size_t found = 0;
    auto reference = [&] {
        for (const auto& p : places) (void)pocavel::process::run("du", {"-sk", p});
    };
    // The dereference assumes scan_caches succeeded. found ends up holding the last round's count.
    auto scan = [&] { found = pocavel::storage::scan_caches("en", false, pocavel::places::process_call())->size(); };
    // An untimed du pass, so the first timed round does not pay to read the tree from disk.
    reference();  // warm the cache
    // The two alternate, and the ratio is taken per pair, so load from elsewhere hits both alike.
    std::vector<double> sequential_t, scan_t, ratios;
    for (int round = 0; round < 9; ++round) {
        sequential_t.push_back(seconds(reference));
        scan_t.push_back(seconds(scan));
        // Dividing within each round pairs two measurements taken back to back. The median of
        // these ratios is printed, not the ratio of the two medians.
        ratios.push_back(scan_t.back() / sequential_t.back());
    }
    std::printf("scan_caches (%s) of %zu places (%d files): %.3f s; sequential du -sk per place: %.3f s; ratio %.2f "
                "(goal <= %.1f)\n",
                layout, found, files_per_place * static_cast<int>(places.size()), median(scan_t), median(sequential_t),
                median(ratios), goal);
    // The home is removed after each layout, so the second layout starts from an empty tree. The
    // pid in the name keeps concurrent runs apart.
    fs::remove_all(home);
}

}  // namespace

int main() {
    measure("macos", kMacosPlaces, 100'000, 0.7);
    measure("xdg", xdg_places(), 100'000, 0.7);
    return 0;
}
