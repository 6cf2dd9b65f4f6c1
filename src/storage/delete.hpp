#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/services.hpp"
#include "storage/types.hpp"

namespace pocavel::storage {

// Moves each path to the Trash if the safety rules allow it, and records every attempt in the
// deletion log (category labels in `lang`, Japanese when absent). One result per path, in input
// order; a refusal or failure of one path never stops the others. Fails as a whole only when HOME
// is missing, and then nothing is moved or logged.
Result<std::vector<types::DeleteResult>> delete_items(const std::vector<std::string>& paths,
                                                      const std::optional<std::string>& lang,
                                                      const platform::Services& os = platform::system_services());

// The same, where the caller has already decided that the items at the canonical paths `vouched`
// may go although the place rules guard where they lie (an application's own desktop entry and
// icons, which the desktop's shared folders hold). Every other check still applies to them.
Result<std::vector<types::DeleteResult>> delete_items_vouched(const std::vector<std::string>& paths,
                                                              const std::set<std::string>& vouched,
                                                              const platform::Services& os = platform::system_services());

// Whether the current home layout's rules let `canonical` (a resolved, absolute path) be moved to
// the Trash, with `home` the user's home folder.
bool place_allowed(const std::string& canonical, const std::string& home);

}  // namespace pocavel::storage
