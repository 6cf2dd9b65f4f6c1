#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/types.hpp"

namespace pocavel::apps {

// Everything a named application keeps (apps/catalog.hpp: the application itself, its entries in
// the user's folders, then system places that need administrator rights), with the total. Labels
// in `lang` (absent: Japanese).
Result<types::AppScanResult> scan_app_remnants(const places::Call& call, const std::string& query,
                                               const std::optional<std::string>& lang);

// The search name of a query: trimmed, ".app" removed from its end as often as it occurs,
// lower-cased; fails when fewer than two characters remain.
Result<std::string> normalize_app_query(const std::string& query);

}  // namespace pocavel::apps
