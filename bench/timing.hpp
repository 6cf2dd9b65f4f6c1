#pragma once

// Timing helpers shared by the benchmarks.
#include <algorithm>
#include <chrono>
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

}  // namespace pocavel::bench
