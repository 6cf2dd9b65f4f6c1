#pragma once

#include <string>

#include "core/result.hpp"
#include "places/call.hpp"

namespace pocavel::system {

// Launch at login is one per-user file (a launch agent on macos, an autostart desktop entry on
// xdg); its presence is the setting.
Result<bool> get_auto_launch(const places::Call& call);
Result<void> set_auto_launch(bool enabled, const places::Call& call);

// The call's launch-agent file (macos: HOME + "/Library/LaunchAgents/com.pocavel.app.plist").
std::string launch_agent_path(const places::Homes& homes);

// The ".app" bundle three levels above the executable, or the executable itself when it does
// not run from a bundle.
std::string application_path(const std::string& executable);

// The fifteen lines of the launch agent that opens `app_path` at login.
std::string launch_agent_text(const std::string& app_path);

// The autostart desktop entry that starts `executable` at login.
std::string autostart_entry_text(const std::string& executable);

}  // namespace pocavel::system
