#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "storage/types.hpp"

namespace pocavel::apps {

// The applications directly in /Applications with size, last use, description and advice; the
// longest unused first, then those without a known last use, largest first. Never fails: every
// problem shows as a missing value or an entry left out.
// On the xdg home layout the applications are the desktop's (see apps/desktop_apps.hpp), named in
// `lang` where their entries say (absent: Japanese).
Result<std::vector<types::AppUsageInfo>> scan_app_usage(const std::optional<std::string>& lang = std::nullopt);

// The same scan with "now" given in seconds since the epoch.
std::vector<types::AppUsageInfo> scan_app_usage_at(std::int64_t now, const std::optional<std::string>& lang = std::nullopt);

// How many bundles are handled at once: one per core, at least two.
std::size_t app_usage_parallelism();

}  // namespace pocavel::apps
