#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "platform/main_loop.hpp"

// The desktop face: one window showing a page served from a custom scheme, one tray icon, and the
// main loop that drives both. There is at most one window and one tray per process. Everything
// here runs on the main loop's thread; other threads reach it through platform::post_to_main.
namespace pocavel::platform {

// The window, the tray and the capture of the window are a module of their own, opened the first
// time one of them is needed (open_display, open_window and create_tray open it themselves). The
// error says, in the person's words, that the module is missing or belongs to another build.
Result<void> load_window_module();

// The module a program file at `program` opens (beside it, or in the installed layout), and so the
// file an update of that program replaces along with it.
std::string window_module_path(const std::string& program);

// Opens the connection to the display under this program name; false when there is no display
// (or no window module).
bool open_display(const std::string& program_name);

// The main loop that drives both is platform/main_loop.hpp's.

// ---- the window ----------------------------------------------------------------------------

// One answer of the custom scheme.
struct SchemeResponse {
    int status = 200;
    std::string body;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // sent as they are, in order
};

// Answers the page's postMessage promise with `text`. Call it exactly once, on the main loop.
using ReplyFn = std::function<void(const std::string& text)>;

// A named channel from the page to the program (see channel_script).
struct ScriptChannel {
    std::string name;
    // With a reply the page's postMessage returns a promise of the answered text; without one,
    // `answer` does nothing.
    bool with_reply = true;
    // `text` is the message when the page posted a string, nothing for any other value.
    std::function<void(std::optional<std::string> text, ReplyFn answer)> on_message;
};

struct WindowSetup {
    std::string name;  // the window's widget name
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    // Served by `serve` and registered secure and CORS-enabled.
    std::string scheme;
    std::function<SchemeResponse(const std::string& uri, const std::string& path)> serve;
    std::string start_uri;
    // Navigations are taken only to URIs this accepts; new windows are never opened.
    std::function<bool(std::string_view uri)> may_navigate;
    // Injected into the top frame before any of the page's scripts runs.
    std::string start_script;
    std::vector<ScriptChannel> channels;
    // Every load that finished, and the window being gone (closed by the person or destroyed).
    std::function<void()> on_load_finished;
    std::function<void()> on_closed;
};

// A JavaScript expression for the page-side object whose postMessage(text) sends to the channel
// `name` (and returns the reply's promise for channels with a reply).
std::string channel_script(std::string_view name);

// Builds the window, starts loading `start_uri` and shows it. The page's inspector and scripted
// new windows are off.
Result<void> open_window(WindowSetup setup);

// Shows the window and brings it to the front with focus; nothing once it is gone.
void show_window();

// Asks the window to close as the person would (on_closed follows).
void close_window();

// Destroys the window at once if it still exists.
void destroy_window();

// Runs `js` in the page, ignoring its outcome; nothing once the window is gone.
void evaluate_script(const std::string& js);

// Runs `body` as the body of an async function in the page and hands over its result as text
// (the error's message on failure).
void run_async_script(const std::string& body, std::function<void(Result<std::string>)> done);

// Asks the view to load `uri` (the navigation policy still applies).
void load_uri(const std::string& uri);

// The window's native handle for commands that need one; null without a window.
void* native_window();

struct WindowState {
    std::string name;
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool visible = false;
    std::string uri;  // what the view shows
};
std::optional<WindowState> window_state();

// ---- the tray ------------------------------------------------------------------------------

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // width * height * 4 bytes, rows top to bottom
};

struct TrayItem {
    std::string id;  // empty for a separator
    std::string text;
};

struct TraySetup {
    std::string id;     // the indicator's identifier
    std::string title;  // what hosts show as its name
    RgbaImage icon;
    std::vector<TrayItem> items;
    // Hosts that deliver a primary or middle click on the icon activate this item.
    std::string click_item;
    std::function<void(std::string_view id)> on_item;
};

// Creates the tray icon with its menu (the display must be open). Lives until the process ends.
Result<void> create_tray(TraySetup setup);

// What the tray shows: whether it is active, its title, its menu texts ("-" for a separator) and
// the icon's file.
struct TrayState {
    bool exists = false;
    std::string title;
    std::vector<std::string> items;
    std::string icon_file;
};
TrayState tray_state();

// Activates the menu item with this id as a click on it would.
void activate_tray_item(std::string_view id);

}  // namespace pocavel::platform
