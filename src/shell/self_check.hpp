#pragma once

#include <memory>
#include <string>

#include "shell/desktop.hpp"

namespace pocavel::shell {

// The desktop app's self-check, for tests only (POCAVEL_TEST_SELF_CHECK=FILE). Once the page has
// loaded it exercises the bridge, the events, the content policy, the navigation policy, the window
// and the tray from the outside and writes what it saw to FILE as JSON (with the time from start-up
// to the first painted frame and the resident memory). Then it waits for the test to end the app
// as a person would: FILE.close closes the window, FILE.quit chooses the tray's "show" and then
// its "quit" item.
std::unique_ptr<DesktopProbe> make_self_check(std::string file);

}  // namespace pocavel::shell
