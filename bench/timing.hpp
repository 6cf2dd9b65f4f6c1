#pragma once

// Timing helpers and small fixtures shared by the benchmarks.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace pocavel::bench {

using Clock = std::chrono::steady_clock;

template <class F>
double seconds(F&& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median of `runs` timings after one warm-up run, so every timed run sees a warm cache.
template <class F>
double median_seconds(int runs, F&& f) {
    f();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(seconds(f));
    return median(t);
}

// A folder of this benchmark's own in the temporary folder, made if missing.
inline std::filesystem::path scratch(std::string_view name) {
    auto folder = std::filesystem::temp_directory_path() /
                  ("pocavel-" + std::string(name) + "-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// `count` folders below `parent`, each holding one file of 1000 bytes, named for the round.
inline std::vector<std::string> small_folders(const std::filesystem::path& parent, const std::string& round,
                                              int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        auto folder = parent / ("bench-" + round + "-" + std::to_string(i));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "data") << std::string(1000, 'x');
        paths.push_back(folder.string());
    }
    return paths;
}

}  // namespace pocavel::bench
