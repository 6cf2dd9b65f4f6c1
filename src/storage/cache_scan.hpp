#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "storage/types.hpp"

namespace pocavel::storage {

// The well-known cache places below HOME that exist and are not empty, rated for safety, largest
// first (table order among equal sizes). `include_user_files` adds Downloads, the Trash and the
// iPhone backups. Fails only when HOME is missing.
Result<std::vector<types::ScanResult>> scan_caches(const std::optional<std::string>& lang,
                                                   const std::optional<bool>& include_user_files);

}  // namespace pocavel::storage
