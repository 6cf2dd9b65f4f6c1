#pragma once

#include <string>

#include "core/result.hpp"
#include "places/call.hpp"
#include "platform/services.hpp"

namespace pocavel::system {

// Shows a file or folder below one of the reveal roots selected in the file manager.
Result<void> open_in_finder(const std::string& path, const places::Call& call);

// Opens an http or https link in the default browser.
Result<void> open_url(const std::string& url, const platform::Services& os = platform::system_services());

// Opens the settings where the user grants access to every file.
Result<void> open_system_preferences(const platform::Services& os = platform::system_services());

}  // namespace pocavel::system
