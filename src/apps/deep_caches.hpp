#pragma once

#include <vector>

#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/types.hpp"

namespace pocavel::apps {

// Cache folders that applications keep inside their own data: known cache names one or two levels
// below each Application Support folder, and each container's Data/Library/Caches. Only those
// above 1 MiB, largest first.
Result<std::vector<types::DeepCacheItem>> scan_deep_caches(const places::Call& call);

}  // namespace pocavel::apps
