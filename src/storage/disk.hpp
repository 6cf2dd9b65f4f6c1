#pragma once

#include <string>
#include <string_view>

#include "core/lang.hpp"
#include "core/result.hpp"
#include "platform/services.hpp"
#include "storage/types.hpp"

namespace pocavel::storage {

// Totals of the volume that holds the home folder, from `df -k HOME`.
Result<types::DiskInfo> get_disk_info(const platform::Services& os = platform::system_services());
Result<types::StorageBreakdown> get_storage_breakdown();

// Parses what `df -k` printed; exposed for tests.
Result<types::DiskInfo> parse_df_output(std::string_view output);

// Localised label of the group a path belongs to. Never fails.
std::string detect_category(std::string_view path, Lang lang);

}  // namespace pocavel::storage
