#pragma once

#include <cstdint>
#include <vector>

#include "core/result.hpp"
#include "storage/types.hpp"

namespace pocavel::apps {

// The applications directly in /Applications with size, last use, description and advice; the
// longest unused first, then those without a known last use, largest first. Never fails: every
// problem shows as a missing value or an entry left out.
Result<std::vector<types::AppUsageInfo>> scan_app_usage();

// The same scan with "now" given in seconds since the epoch.
std::vector<types::AppUsageInfo> scan_app_usage_at(std::int64_t now);

// How many bundles are handled at once: one per core, at least two.
std::size_t app_usage_parallelism();

}  // namespace pocavel::apps
