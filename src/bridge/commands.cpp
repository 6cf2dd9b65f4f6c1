// The command table: every native command the page can call, with its arguments and running mode.
#include <vector>

#include "apps/app_remnants.hpp"
#include "apps/app_usage.hpp"
#include "apps/deep_caches.hpp"
#include "apps/orphaned_data.hpp"
#include "apps/trash_app.hpp"
#include "bridge/dispatcher.hpp"
#include "core/events.hpp"
#include "demo/capture.hpp"
#include "core/path.hpp"
#include "platform/capture.hpp"
#include "platform/places.hpp"
#include "shell/config.hpp"
#include "storage/cache_scan.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "storage/disk.hpp"
#include "storage/sizing.hpp"
#include "system/auto_launch.hpp"
#include "system/list_subdirs.hpp"
#include "system/open.hpp"
#include "update/updates.hpp"

namespace pocavel::bridge {

namespace {

// The shell's own operations: the program's version, signed updates and a fresh start.
std::string current_version() {
    // Without an app config the version is an empty string.
    auto cfg = shell::app_config();
    return cfg ? cfg->version : std::string();
}

std::string manifest_url() {
    auto cfg = shell::app_config();
    // The manifest address is the website origin followed by the config's update path. Without a
    // config it falls back to "/updates/latest.json".
    return shell::settings().website_origin + (cfg ? cfg->update_path : std::string("/updates/latest.json"));
}

Result<std::string> version() { return current_version(); }

// The offer is checked against the running version, so the result depends on what current_version
// reads from the config.
Result<Json> update_check() { return update::process_offer().check(manifest_url(), current_version()); }

Result<void> update_install() {
    // The running executable is the file the installer writes, so its path must be known before
    // anything is downloaded.
    auto target = path::executable_path();
    if (!target) return fail("cannot find the installed program: " + target.error());
    return update::process_offer().install(manifest_url(), current_version(), shell::settings().update_public_key,
                                           *target, [](const Json& p) { events::emit("update-progress", p); });
}

Result<void> restart(const CallContext& ctx) {
    // The command line passes a CallContext with no restart function, so this call always fails
    // there.
    if (!ctx.restart) return fail("shell:restart needs the desktop window or browser mode");
    // The transport answers first and starts afresh afterwards, so the page sees its answer.
    ctx.restart();
    return {};
}

// What the page adapts to: which home layout this process cleans.
Result<Json> get_platform_info() {
    // The command answers with a one-key object, for example {"home_layout": NAME}, using the
    // current layout's name.
    return Json{{"home_layout", std::string(platform::places::current_layout().name)}};
}

// Capture needs the window the call came from; without one (browser mode, the command line) every
// window step fails with a clear message.
Result<demo::ScreenshotResult> demo_screenshot(const std::string& preset, const CallContext& ctx) {
    // The handler reads both the window and the services from ctx, which is why its table row
    // passes Context{} instead of WithServices{}.
    return demo::screenshot(preset, *platform::capture_window(ctx.window), *ctx.services);
}

Result<std::string> demo_start_recording(const CallContext& ctx) {
    return demo::start_recording(*platform::capture_window(ctx.window), *ctx.services);
}

}  // namespace

std::span<const Command> command_table() {
    using enum RunMode;
    using Str = std::string;
    // The table is built once, on the first call. The returned span points into this static
    // vector, so it stays valid for the rest of the program. The argument specs in each row must
    // follow the handler's parameter order. Rows wrapped in reading_layout are refused while the
    // home layout is unknown; the others, such as open_url, disk info and the shell commands,
    // still run then. The run mode picks the thread: main answers inline, while async and blocking
    // go to their worker pools.
    static const std::vector<Command> table = {
        // storage
        command("get_disk_info", blocking, storage::get_disk_info, WithServices{}),
        command("get_storage_breakdown", blocking, storage::get_storage_breakdown),
        command("get_dir_size", main, storage::get_dir_size, Required<Str>{"path"}),
        reading_layout(command("scan_caches", blocking, storage::scan_caches, Optional<Str>{"lang"},
                               Optional<bool>{"includeUserFiles"})),
        reading_layout(command("delete_items", blocking, storage::delete_items, Required<std::vector<Str>>{"paths"},
                               Optional<Str>{"lang"}, WithServices{})),
        reading_layout(command("get_deletion_log", main, storage::get_deletion_log, WithServices{})),
        // apps
        reading_layout(command("scan_app_usage", blocking, apps::scan_app_usage)),
        reading_layout(command("scan_app_remnants", async, apps::scan_app_remnants, Required<Str>{"query"},
                               Optional<Str>{"lang"})),
        reading_layout(command("scan_orphaned_data", async, apps::scan_orphaned_data)),
        reading_layout(command("scan_deep_caches", main, apps::scan_deep_caches)),
        reading_layout(command("trash_app", blocking, apps::trash_app, Required<Str>{"path"}, WithServices{})),
        // system
        reading_layout(command("list_subdirs", blocking, system::list_subdirs, Required<Str>{"path"})),
        reading_layout(command("get_auto_launch", main, system::get_auto_launch)),
        reading_layout(command("set_auto_launch", main, system::set_auto_launch, Required<bool>{"enabled"})),
        reading_layout(
            command("open_in_finder", main, system::open_in_finder, Required<Str>{"path"}, WithServices{})),
        command("open_url", main, system::open_url, Required<Str>{"url"}, WithServices{}),
        command("open_system_preferences", main, system::open_system_preferences, WithServices{}),
        reading_layout(command("get_platform_info", main, get_platform_info)),
        // demo
        command("demo_screenshot", async, demo_screenshot, Required<Str>{"preset"}, Context{}),
        command("demo_start_recording", async, demo_start_recording, Context{}),
        command("demo_stop_recording", main, demo::stop_recording, WithServices{}),
        command("demo_open_output_folder", main, demo::open_output_folder, WithServices{}),
        // shell
        command("shell:version", main, version),
        command("shell:update_check", async, update_check),
        command("shell:update_install", async, update_install),
        command("shell:restart", main, restart, Context{}),
    };
    // Every Dispatcher built from this span sees the same rows.
    return table;
}

}  // namespace pocavel::bridge
