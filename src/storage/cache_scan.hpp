#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/types.hpp"

namespace pocavel::storage {

// The well-known cache places below HOME that exist and are not empty (measuring 0 bytes, or a
// folder without entries), rated for safety, largest first (table order among equal sizes; the
// matches of a row that expands in name order). A match is named in front of its explanation. `include_user_files` adds Downloads, the Trash and the
// iPhone backups. Fails only when HOME is missing.
Result<std::vector<types::ScanResult>> scan_caches(const std::optional<std::string>& lang,
                                                   const std::optional<bool>& include_user_files,
                                                   const places::Call& call);

}  // namespace pocavel::storage
