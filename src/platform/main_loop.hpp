#pragma once

#include <functional>

namespace pocavel::platform {

// Runs `fn` on the main loop's thread: at once when called there, otherwise queued. Every answer
// and event that reaches a window or a browser client passes through here, so GTK, WebKit and
// transport state are only ever touched from one thread.
void post_to_main(std::function<void()> fn);

}  // namespace pocavel::platform
