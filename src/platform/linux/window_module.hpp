#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/capture.hpp"
#include "platform/window.hpp"

// The window, the tray and the capture tools live in a module of their own (pocavel-window.so),
// because GTK, WebKit, the indicator and Xlib take longer to load than most commands take to run.
// The program opens it only when one of them is asked for. Program and module are built together
// and speak C++ to each other; the entry's name carries the interface's generation and the module
// says which build of the program it belongs to, so a stray one is refused instead of called.
namespace pocavel::platform::window_module {

inline constexpr const char* kFileName = "pocavel-window.so";
inline constexpr const char* kEntry = "pocavel_window_module_v1";

// What the program lends the module: its main loop.
struct Host {
    void (*post_to_main)(std::function<void()> fn);
};

// The functions of window.hpp and capture.hpp, as the module implements them.
struct Backend {
    bool (*open_display)(const std::string& program_name);
    std::string (*channel_script)(std::string_view name);
    Result<void> (*open_window)(WindowSetup setup);
    void (*show_window)();
    void (*close_window)();
    void (*destroy_window)();
    void (*evaluate_script)(const std::string& js);
    void (*run_async_script)(const std::string& body, std::function<void(Result<std::string>)> done);
    void (*load_uri)(const std::string& uri);
    void* (*native_window)();
    std::optional<WindowState> (*window_state)();
    Result<void> (*create_tray)(TraySetup setup);
    TrayState (*tray_state)();
    void (*activate_tray_item)(std::string_view id);
    std::unique_ptr<CaptureWindow> (*capture_window)(void* native_window);
};

struct Module {
    const char* version;  // the program version the module was built with
    const Backend* backend;
};

// The entry's type: called once, with a host that outlives the module.
using Entry = const Module* (*)(const Host* host);

}  // namespace pocavel::platform::window_module
