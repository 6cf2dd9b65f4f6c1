#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "storage/types.hpp"

namespace pocavel::apps {

// Folders in the user's Application Support that belong to no installed application and to none
// of the excluded system components and vendors, each with its caches, preferences, saved state
// and logs; largest first, groups of size 0 left out.
Result<std::vector<types::OrphanedApp>> scan_orphaned_data();

// Data left by one application: the name it was found under and its paths, in the order found.
struct OrphanGroup {
    std::string name;
    std::vector<std::string> paths;
};

// Every path of every group measured in one bounded pool (reporting "orphaned-data" progress);
// each group with its total, largest first, groups that hold nothing left out (an empty folder
// still has its own block on Linux, yet holds nothing to free).
std::vector<types::OrphanedApp> sized_orphans(const std::vector<OrphanGroup>& groups);

// Whether a lower-cased folder name and an installed application name belong together: either
// contains the other, with or without their spaces.
bool corresponds(const std::string& folder, const std::string& installed);

}  // namespace pocavel::apps
