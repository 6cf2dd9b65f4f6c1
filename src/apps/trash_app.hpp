#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/types.hpp"

namespace pocavel::apps {

// Moves one application to the Trash through the safe-deletion operation (which applies its own
// rules and logs the attempt), as the call's catalog allows (apps/catalog.hpp): on a Mac only a
// ".app" whose resolved path lies below /Applications. Answers the resolved path on success.
Result<std::string> trash_app(const places::Call& call, const std::string& path);

// What the deletion answered for the first item: `shown` when it went, its error otherwise.
Result<std::string> moved_or_why(const Result<std::vector<types::DeleteResult>>& results, const std::string& shown);

}  // namespace pocavel::apps
