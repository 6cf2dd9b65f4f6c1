// The window module's one exported symbol; everything else in it is hidden.
#include "platform/linux/window/desktop.hpp"
#include "platform/linux/window_module.hpp"

namespace pocavel::platform::desktop {

namespace {
// Set only by pocavel_window_module_v1, and post_to_main forwards through it, so that entry must
// run before anything in the module posts work to the main loop.
const window_module::Host* the_host = nullptr;
}  // namespace

void post_to_main(std::function<void()> fn) { the_host->post_to_main(std::move(fn)); }

}  // namespace pocavel::platform::desktop

// Each call stores the given host, replacing any earlier one, and returns the address of the same
// static module.
extern "C" __attribute__((visibility("default"))) const pocavel::platform::window_module::Module*
pocavel_window_module_v1(const pocavel::platform::window_module::Host* host) {
    namespace d = pocavel::platform::desktop;
    // Function-local statics are built on the first call and outlive it, so the returned pointer
    // stays valid for the rest of the process.
    static const pocavel::platform::window_module::Backend backend{
        .open_display = d::open_display,
        .channel_script = d::channel_script,
        .open_window = d::open_window,
        .show_window = d::show_window,
        .close_window = d::close_window,
        .destroy_window = d::destroy_window,
        .evaluate_script = d::evaluate_script,
        .run_async_script = d::run_async_script,
        .load_uri = d::load_uri,
        .native_window = d::native_window,
        .window_state = d::window_state,
        .create_tray = d::create_tray,
        .tray_state = d::tray_state,
        .activate_tray_item = d::activate_tray_item,
        .capture_window = d::capture_window,
    };
    static const pocavel::platform::window_module::Module module{POCAVEL_VERSION, &backend};
    pocavel::platform::desktop::the_host = host;
    return &module;
}
