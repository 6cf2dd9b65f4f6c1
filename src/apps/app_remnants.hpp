#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "storage/types.hpp"

namespace pocavel::apps {

// Everything a named application keeps: its bundle in /Applications, matching entries in the
// user's Library folders, then system launch daemons and privileged helpers (not sized, marked as
// needing administrator rights). Labels in `lang` (absent: Japanese).
Result<types::AppScanResult> scan_app_remnants(const std::string& query, const std::optional<std::string>& lang);

// The search name of a query: trimmed, ".app" removed from its end as often as it occurs,
// lower-cased; fails when fewer than two characters remain.
Result<std::string> normalize_app_query(const std::string& query);

// Whether a file name belongs to the search terms: equal to a term, to the term + ".plist", or
// beginning with the term + "." (compared lower-cased).
bool matches_terms(const std::string& file_name, const std::vector<std::string>& terms);

}  // namespace pocavel::apps
