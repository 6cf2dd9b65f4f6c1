#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/services.hpp"

namespace pocavel::storage {

// How many `du` processes run at once when a list of paths is sized. Measured with
// bench/sizing_bench on 2 cores: with a warm cache every bound from 2 to 16 gives the same time
// (process start-up is the cost, and it scales only about 1.25x across the two cores), while a
// cold cache leaves each du waiting on the disk, where a few more in flight help. 4 serves both.
inline constexpr std::size_t kSizingParallelism = 4;

// Allocated disk usage of a file or folder as `du -sk` reports it, in bytes.
Result<std::uint64_t> get_dir_size(const std::string& path, const platform::Services& os = platform::system_services());

// Sizes every path with get_dir_size, several at once, and returns the results in input order.
std::vector<Result<std::uint64_t>> get_dir_sizes(const std::vector<std::string>& paths);

// Runs `work(i)` for every i in [0, count) on at most `parallelism` threads. The shared engine of
// the bounded parallel scans; `work` must only touch its own slot.
void parallel_for(std::size_t count, std::size_t parallelism, const std::function<void(std::size_t)>& work);

// A folder counts with get_dir_size (0 on error), anything else with its length from metadata
// that follows links (0 on error); the sizes are added.
std::uint64_t path_sizes(const std::vector<std::string>& paths);

}  // namespace pocavel::storage
