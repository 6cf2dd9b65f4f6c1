#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/types.hpp"

namespace pocavel::apps {

// The installed applications (apps/catalog.hpp) with size, last use, description and advice; the
// longest unused first, then those without a known last use, largest first. Never fails: every
// problem shows as a missing value or an entry left out. Names in `lang` where the applications
// give them (absent: Japanese).
Result<std::vector<types::AppUsageInfo>> scan_app_usage(const places::Call& call,
                                                        const std::optional<std::string>& lang = std::nullopt);

// The same scan with "now" given in seconds since the epoch.
std::vector<types::AppUsageInfo> scan_app_usage_at(const places::Call& call, std::int64_t now,
                                                   const std::optional<std::string>& lang = std::nullopt);

// How many bundles are handled at once: one per core, at least two.
std::size_t app_usage_parallelism();

}  // namespace pocavel::apps
