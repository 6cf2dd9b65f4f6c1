#pragma once

#include <chrono>
#include <functional>

namespace pocavel::platform {

// Runs `fn` on the main loop's thread: at once when called there, otherwise queued. Every answer
// and event that reaches a window or a browser client passes through here, so GTK, WebKit and
// transport state are only ever touched from one thread.
void post_to_main(std::function<void()> fn);

// Runs the main loop on the calling thread until quit_main_loop() is called on it.
void run_main_loop();
void quit_main_loop();

// `fn` runs on the main loop whenever the process receives SIGINT or SIGTERM.
void on_terminate_signal(std::function<void()> fn);

// `fn` runs once on the main loop after `delay`.
void post_after(std::chrono::milliseconds delay, std::function<void()> fn);

// `fn` runs after `period` and again every `period` while it returns true.
void every(std::chrono::milliseconds period, std::function<bool()> fn);

// `fn` runs once the main loop has nothing more urgent to do, even when called from the main
// loop itself (post_to_main would run it at once there).
void post_idle(std::function<void()> fn);

}  // namespace pocavel::platform
