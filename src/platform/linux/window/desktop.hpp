#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/capture.hpp"
#include "platform/window.hpp"

// Inside the window module: GTK, WebKit, the indicator and Xlib behind window.hpp and capture.hpp.
// Their own namespace keeps them apart from the program's forwarding functions of the same names.
namespace pocavel::platform::desktop {

// The program's main loop, as the host handed it over.
void post_to_main(std::function<void()> fn);

bool open_display(const std::string& program_name);
std::string channel_script(std::string_view name);
Result<void> open_window(WindowSetup setup);
void show_window();
void close_window();
void destroy_window();
void evaluate_script(const std::string& js);
void run_async_script(const std::string& body, std::function<void(Result<std::string>)> done);
void load_uri(const std::string& uri);
void* native_window();
std::optional<WindowState> window_state();

Result<void> create_tray(TraySetup setup);
TrayState tray_state();
void activate_tray_item(std::string_view id);

std::unique_ptr<CaptureWindow> capture_window(void* native_window);

}  // namespace pocavel::platform::desktop
