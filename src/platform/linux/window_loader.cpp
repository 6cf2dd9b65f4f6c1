// The program's side of the window module: finds it, opens it the first time the window, the tray
// or a capture of the window is asked for, and forwards window.hpp and capture.hpp to it.
#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "core/path.hpp"
#include "platform/capture.hpp"
#include "platform/linux/window_module.hpp"
#include "platform/main_loop.hpp"
#include "platform/window.hpp"

// POCAVEL_WINDOW_MODULE_DIR, set by the build: where the installed layout keeps the module,
// relative to the program's folder.

namespace pocavel::platform {

namespace {

using window_module::Backend;

// Set once the module is open; never unset, since the module is never closed.
std::atomic<const Backend*> opened{nullptr};

// Beside the program is the build tree's layout; the installed one keeps the module with the
// other private files. Only the program's own location counts: no search path, nothing from the
// environment, so no one else's setting decides what code runs here.
struct Places {
    std::string beside;
    std::string installed;
};

Places places_for(const std::string& program) {
    std::string dir = path::parent(program);
    std::string installed = dir;
    for (const auto& part : path::components(POCAVEL_WINDOW_MODULE_DIR)) {
        installed = part == ".." ? path::parent(installed) : path::join(installed, part);
    }
    return {path::join(dir, window_module::kFileName), path::join(installed, window_module::kFileName)};
}

Result<const Backend*> open_module() {
    auto program = path::executable_path();
    if (!program) return fail("ウィンドウの部品が見つからんばい / The window module was not found: " + program.error());
    std::string file = window_module_path(*program);
    if (!path::exists(file)) {
        Places places = places_for(*program);
        return fail("ウィンドウの部品が見つからんばい / The window module was not found: " + places.beside + " or " +
                    places.installed);
    }
    auto mismatch = [&](const std::string& why) {
        return fail("ウィンドウの部品がこのプログラムと合わんばい / The window module does not belong to this program (" +
                    file + "): " + why);
    };
    // RTLD_LOCAL: GTK and WebKit stay the module's own, nothing of them leaks into the program.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return mismatch(why != nullptr ? why : "it cannot be loaded");
    }
    auto entry = reinterpret_cast<window_module::Entry>(dlsym(handle, window_module::kEntry));
    if (entry == nullptr) return mismatch(std::string("it has no entry ") + window_module::kEntry);
    static const window_module::Host host{post_to_main};
    const window_module::Module* module = entry(&host);
    if (module == nullptr || module->backend == nullptr) return mismatch("it offers no window");
    if (module->version == nullptr || std::strcmp(module->version, POCAVEL_VERSION) != 0) {
        return mismatch(std::string("it is version ") + (module->version != nullptr ? module->version : "?") +
                        ", the program " + POCAVEL_VERSION);
    }
    return module->backend;
}

const Backend* if_open() { return opened.load(); }

// Without a window nothing can be captured; this answers for it without opening the module.
class NoWindow final : public CaptureWindow {
public:
    Result<unsigned long> window_id() const override { return fail(kCaptureNeedsWindow); }
    Result<Size> outer_size() const override { return fail(kCaptureNeedsWindow); }
    Result<void> resize_points(Size) const override { return fail(kCaptureNeedsWindow); }
    Result<void> resize_pixels(Size) const override { return fail(kCaptureNeedsWindow); }
    Result<Area> area() const override { return fail(kCaptureNeedsWindow); }
    Result<std::string> display_name() const override { return fail(kCaptureNeedsWindow); }
    Result<Point> pointer() const override { return fail(kCaptureNeedsWindow); }
    Result<void> move_pointer(Point) const override { return fail(kCaptureNeedsWindow); }
};

}  // namespace

std::string window_module_path(const std::string& program) {
    Places places = places_for(program);
    return !path::exists(places.beside) && path::exists(places.installed) ? places.installed : places.beside;
}

Result<void> load_window_module() {
    static const Result<const Backend*> loaded = [] {
        auto backend = open_module();
        if (backend) opened = *backend;
        return backend;
    }();
    if (!loaded) return fail(loaded.error());
    return {};
}

bool open_display(const std::string& program_name) {
    return load_window_module() && if_open()->open_display(program_name);
}

std::string channel_script(std::string_view name) {
    if (auto loaded = load_window_module(); !loaded) return "undefined";
    return if_open()->channel_script(name);
}

Result<void> open_window(WindowSetup setup) {
    if (auto loaded = load_window_module(); !loaded) return loaded;
    return if_open()->open_window(std::move(setup));
}

void show_window() {
    if (const Backend* b = if_open()) b->show_window();
}

void close_window() {
    if (const Backend* b = if_open()) b->close_window();
}

void destroy_window() {
    if (const Backend* b = if_open()) b->destroy_window();
}

void evaluate_script(const std::string& js) {
    if (const Backend* b = if_open()) b->evaluate_script(js);
}

void run_async_script(const std::string& body, std::function<void(Result<std::string>)> done) {
    if (const Backend* b = if_open()) return b->run_async_script(body, std::move(done));
    done(fail("the window is gone"));
}

void load_uri(const std::string& uri) {
    if (const Backend* b = if_open()) b->load_uri(uri);
}

void* native_window() {
    const Backend* b = if_open();
    return b != nullptr ? b->native_window() : nullptr;
}

std::optional<WindowState> window_state() {
    const Backend* b = if_open();
    return b != nullptr ? b->window_state() : std::nullopt;
}

Result<void> create_tray(TraySetup setup) {
    if (auto loaded = load_window_module(); !loaded) return loaded;
    return if_open()->create_tray(std::move(setup));
}

TrayState tray_state() {
    const Backend* b = if_open();
    return b != nullptr ? b->tray_state() : TrayState{};
}

void activate_tray_item(std::string_view id) {
    if (const Backend* b = if_open()) b->activate_tray_item(id);
}

std::unique_ptr<CaptureWindow> capture_window(void* native_window) {
    // A window's handle exists only once the module has made the window.
    const Backend* b = if_open();
    if (native_window == nullptr || b == nullptr) return std::make_unique<NoWindow>();
    return b->capture_window(native_window);
}

}  // namespace pocavel::platform
