#pragma once

#include <string>

#include "core/result.hpp"
#include "platform/services.hpp"

namespace pocavel::apps {

// Moves one application bundle to the Trash through the safe-deletion operation (which applies
// its own rules and logs the attempt). Only a ".app" whose resolved path lies below
// /Applications is considered; answers the resolved path on success.
Result<std::string> trash_app(const std::string& path,
                              const platform::Services& os = platform::system_services());

}  // namespace pocavel::apps
