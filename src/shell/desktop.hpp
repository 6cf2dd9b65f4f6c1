#pragma once

#include <span>
#include <vector>

#include "platform/window.hpp"

namespace pocavel::shell {

// The page's channel to the command bridge.
inline constexpr const char* kBridgeChannel = "pocavel";

// Watches the running desktop app from the inside; only the test switch installs one (see
// self_check.hpp). Called on the main loop.
class DesktopProbe {
public:
    virtual ~DesktopProbe() = default;
    // Once the display is open, before the window is built: further page channels to listen on.
    virtual std::vector<platform::ScriptChannel> attach() = 0;
    // Once, when the page's first load has finished.
    virtual void page_loaded() = 0;
};

struct DesktopOptions {
    // The tray picture (the embedded one unless a test swaps it).
    std::span<const unsigned char> tray_png;
    // Set only through the environment of a test, never reachable from the page.
    DesktopProbe* probe = nullptr;
};

// Opens the window with the embedded page and the tray and runs until the window closes or the
// tray's quit; returns the exit status (101 when the shell cannot be built).
int run_desktop(const DesktopOptions& options);

// Brings the window labelled "main" to the front with focus; nothing once it is gone.
void show_main_window();

}  // namespace pocavel::shell
