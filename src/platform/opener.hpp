#pragma once

#include <string>

#include "core/result.hpp"

namespace pocavel::platform {

// Hands things to the desktop without waiting for them. Each returns once the request has been
// handed over; the error is the system's description alone, callers put their own text in front.

// Shows `path` (canonical, existing) selected in the file manager.
Result<void> reveal_in_file_manager(const std::string& path);

// Opens the folder `path` in the file manager.
Result<void> open_folder(const std::string& path);

// Opens a web link in the default browser.
Result<void> open_link(const std::string& url);

// Opens the system's settings page where the user grants the program access to every file.
Result<void> open_full_disk_access_settings();

}  // namespace pocavel::platform
