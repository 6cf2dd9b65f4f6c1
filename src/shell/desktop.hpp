#pragma once

#include <optional>
#include <span>
#include <string>

namespace pocavel::shell {

struct DesktopOptions {
    // The tray picture (the embedded one unless a test swaps it).
    std::span<const unsigned char> tray_png;
    // When set, once the page has loaded the shell exercises the bridge, the events, the tray and
    // the window from the outside and writes what it saw to this file as JSON. Set only through
    // the environment of a test, never reachable from the page.
    std::optional<std::string> self_check_file;
};

// Opens the window with the embedded page and the tray and runs until the window closes or the
// tray's quit; returns the exit status (101 when the shell cannot be built).
int run_desktop(const DesktopOptions& options);

// Brings the window labelled "main" to the front with focus; nothing once it is gone.
void show_main_window();

}  // namespace pocavel::shell
