#pragma once

#include <vector>

#include "apps/catalog.hpp"
#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/types.hpp"

namespace pocavel::apps {

// Data of applications that are no longer installed (apps/catalog.hpp), each group with its
// total; largest first, groups that hold nothing left out.
Result<std::vector<types::OrphanedApp>> scan_orphaned_data(const places::Call& call);

// Every path of every group measured in one bounded pool (reporting "orphaned-data" progress);
// each group with its total, largest first, groups that hold nothing left out (an empty folder
// still has its own block on Linux, yet holds nothing to free).
std::vector<types::OrphanedApp> sized_orphans(const std::vector<OrphanGroup>& groups);

}  // namespace pocavel::apps
