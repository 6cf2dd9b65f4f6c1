// The command table: every native command the page can call, with its arguments and running mode.
// Here every module meets the bridge, so the table is where the program is wired together.
#include "shell/commands.hpp"

#include <vector>

#include "account/account_state.hpp"
#include "account/sign_in.hpp"
#include "apps/app_remnants.hpp"
#include "apps/app_usage.hpp"
#include "apps/deep_caches.hpp"
#include "apps/orphaned_data.hpp"
#include "apps/trash_app.hpp"
#include "assistant/chat.hpp"
#include "bridge/dispatcher.hpp"
#include "demo/capture.hpp"
#include "core/cancel.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "places/call.hpp"
#include "projects/scan.hpp"
#include "platform/capture.hpp"
#include "shell/config.hpp"
#include "storage/cache_scan.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "storage/disk.hpp"
#include "storage/restore.hpp"
#include "storage/restore_log.hpp"
#include "storage/sizing.hpp"
#include "storage/space_map.hpp"
#include "system/auto_launch.hpp"
#include "system/list_subdirs.hpp"
#include "system/system_space.hpp"
#include "system/open.hpp"
#include "update/updates.hpp"

namespace pocavel::shell {

namespace {

using bridge::CallContext;
using bridge::Command;
using bridge::command;
using bridge::Context;
using bridge::Optional;
using bridge::reading_layout;
using bridge::Required;
using bridge::RunMode;
using bridge::WithCall;
using bridge::WithServices;

// The shell's own operations: the program's version, signed updates and a fresh start.
std::string current_version() {
    // When the configuration is invalid the version is empty, and that empty string is passed on
    // as the current version.
    auto cfg = shell::app_config();
    return cfg ? cfg->version : std::string();
}

std::string manifest_url() {
    auto cfg = shell::app_config();
    return shell::settings().website_origin + (cfg ? cfg->update_path : std::string("/updates/latest.json"));
}

Result<std::string> version() { return current_version(); }

Result<Json> update_check(const platform::Services& services) {
    // The offer compares the manifest at that address with the running version, using the caller's
    // services.
    return update::process_offer().check(manifest_url(), current_version(), services);
}

Result<void> update_install(const places::Call& call) {
    // The running executable is the file the update replaces; failing to find it stops the install
    // before any download.
    auto target = path::executable_path();
    if (!target) return fail("cannot find the installed program: " + target.error());
    // `emit` is copied into the progress callback, and each progress payload goes out as an
    // "update-progress" event.
    return update::process_offer().install(manifest_url(), current_version(), shell::settings().update_public_key,
                                           *target, [emit = call.emit](const Json& p) { emit("update-progress", p); },
                                           *call.services);
}

Result<void> restart(const CallContext& ctx) {
    // `ctx.restart` is empty when the transport supplied no restart hook; the call then fails
    // instead of doing nothing.
    if (!ctx.restart) return fail("shell:restart needs the desktop window or browser mode");
    // The transport answers first and starts afresh afterwards, so the page sees its answer.
    ctx.restart();
    return {};
}

// What the page adapts to: which home layout this process cleans, and the home folder it shows as
// "~" (left out when HOME is not usable).
Result<Json> get_platform_info(const places::Call& call) {
    Json info{{"home_layout", std::string(call.layout().name)}};
    // Home is included only when it is present, absolute and valid UTF-8, so a HOME of
    // "relative/dir" leaves the key out.
    if (call.home() && call.home()->starts_with('/') && text::is_valid_utf8(*call.home())) info["home"] = *call.home();
    return info;
}

Result<std::vector<types::DeleteResult>> delete_items(const std::vector<std::string>& paths,
                                                      const std::optional<std::string>& lang, const places::Call& call) {
    // Forwards unchanged; an absent `lang` reaches storage as an empty optional.
    return storage::delete_items(paths, lang, call);
}

// The account and the assistant read the deployment's settings at every call.
account::ServiceConfig service_config() {
    auto s = shell::settings();
    // Only the base URL and public key are passed; the base URL has already lost its trailing
    // slashes in settings.
    return account::ServiceConfig{s.service_base_url, s.public_api_key};
}

assistant::ChatConfig chat_config() {
    auto s = shell::settings();
    assistant::ChatConfig chat;
    // Empty unless POCAVEL_CHAT_URL is set, and the same holds for the key below.
    chat.local_url = s.chat_url;
    chat.model = s.chat_model;
    chat.key = s.chat_key;
    return chat;
}

// The attempt outlives the call; its outcome goes to the call's events.
Result<std::string> get_google_auth_url(const places::Call& call) {
    account::SignInOptions options;
    // The emitter is copied into the options, so the attempt can report its outcome after this
    // call has returned.
    options.emit = call.emit;
    return account::get_google_auth_url(service_config(), call, options);
}

// Stops the running walk of that scan; the answer says whether one was running.
Result<bool> cancel_scan(const std::string& scan) {
    // Only "projects" and "space" name cancellable scans; "apps", for example, fails here and
    // nothing is cancelled.
    if (scan != "projects" && scan != "space") return fail("unknown scan: " + scan);
    return cancel::request(scan);
}

// The page has stopped waiting for the browser; the answer says whether an attempt was still waiting.
Result<bool> cancel_sign_in() { return account::cancel_sign_in(); }

Result<Json> get_auth_state(const places::Call& call) {
    auto state = account::get_auth_state(service_config(), call);
    // The account error text is passed through as is; only a successful state is turned into JSON.
    if (!state) return fail(state.error());
    return account::to_json(*state);
}

Result<Json> get_session_token(const places::Call& call) {
    return account::get_session_token(service_config(), call);
}

Result<void> logout(const places::Call& call) {
    // The outcome of the logout is not checked, so the page always gets success.
    account::logout(service_config(), call);
    return {};
}

Result<std::string> ask_llm(Json history, std::string tone, std::optional<std::string> lang,
                            const places::Call& call) {
    // The history is parsed before anything else, so a malformed history fails without any request
    // to a chat service.
    auto turns = assistant::turns_from_json(history);
    if (!turns) return fail(turns.error());
    return assistant::ask_llm(service_config(), chat_config(), call, *turns, tone, lang);
}

// Reports which chat backend the current settings select.
Result<Json> get_chat_backend() { return assistant::chat_backend(chat_config()); }

// Capture needs the window the call came from; without one (browser mode, the command line) every
// window step fails with a clear message.
Result<demo::ScreenshotResult> demo_screenshot(const std::string& preset, const CallContext& ctx) {
    // The capture window is looked up from the window the call came from; the result is
    // dereferenced and the screenshot is taken under the call.
    return demo::screenshot(preset, *platform::capture_window(ctx.window), *ctx.call);
}

Result<std::string> demo_start_recording(const CallContext& ctx) {
    // Starts a recording of the same window the call came from; the answer is the recording's text
    // result.
    return demo::start_recording(*platform::capture_window(ctx.window), *ctx.call);
}

}  // namespace

// Each row names the command the page sends, how it runs, the function it calls and how its
// arguments are taken from the request, in the function's parameter order.
std::span<const Command> command_table() {
    using enum RunMode;
    using Str = std::string;
    // A function-local static is built once, on first call, with initialization safe across
    // threads; every transport then shares this one vector.
    static const std::vector<Command> table = {
        // storage
        command("get_disk_info", blocking, storage::get_disk_info, WithCall{}),
        command("get_storage_breakdown", blocking, storage::get_storage_breakdown, WithCall{}),
        command("get_dir_size", main, storage::get_dir_size, Required<Str>{"path"}),
        reading_layout(command("scan_caches", blocking, storage::scan_caches, Optional<Str>{"lang"},
                               Optional<bool>{"includeUserFiles"}, WithCall{})),
        reading_layout(command("delete_items", blocking, delete_items, Required<std::vector<Str>>{"paths"},
                               Optional<Str>{"lang"}, WithCall{})),
        reading_layout(command("get_deletion_log", main, storage::get_deletion_log, WithCall{})),
        command("trash_status", blocking, storage::trash_status, Required<std::vector<Str>>{"paths"}, WithCall{}),
        reading_layout(command("restore_items", blocking, storage::restore_items, Required<std::vector<Str>>{"paths"},
                               WithCall{})),
        reading_layout(command("get_restore_log", main, storage::get_restore_log, WithCall{})),
        // projects
        reading_layout(command("scan_projects", blocking, projects::scan_projects,
                               Optional<std::vector<Str>>{"roots"}, Optional<Str>{"lang"}, WithCall{})),
        reading_layout(command("scan_toolchains", blocking, projects::scan_toolchains, Optional<Str>{"lang"}, WithCall{})),
        // where the space went
        reading_layout(command("scan_space", blocking, storage::scan_space, Optional<Str>{"path"},
                               Optional<std::int64_t>{"depth"}, WithCall{})),
        command("cancel_scan", main, cancel_scan, Required<Str>{"scan"}),
        // apps
        reading_layout(command("scan_app_usage", blocking, apps::scan_app_usage, WithCall{}, Optional<Str>{"lang"})),
        reading_layout(command("scan_app_remnants", async, apps::scan_app_remnants, WithCall{}, Required<Str>{"query"},
                               Optional<Str>{"lang"})),
        reading_layout(command("scan_orphaned_data", async, apps::scan_orphaned_data, WithCall{})),
        reading_layout(command("scan_deep_caches", main, apps::scan_deep_caches, WithCall{})),
        reading_layout(command("trash_app", blocking, apps::trash_app, WithCall{}, Required<Str>{"path"})),
        // system
        reading_layout(command("list_subdirs", blocking, system::list_subdirs, Required<Str>{"path"}, WithCall{})),
        command("scan_system_space", blocking, system::scan_system_space, Optional<Str>{"lang"}),
        reading_layout(command("get_auto_launch", main, system::get_auto_launch, WithCall{})),
        reading_layout(
            command("set_auto_launch", main, system::set_auto_launch, Required<bool>{"enabled"}, WithCall{})),
        reading_layout(command("open_in_finder", main, system::open_in_finder, Required<Str>{"path"}, WithCall{})),
        command("open_url", main, system::open_url, Required<Str>{"url"}, WithServices{}),
        command("open_system_preferences", main, system::open_system_preferences, WithServices{}),
        reading_layout(command("get_platform_info", main, get_platform_info, WithCall{})),
        // account (the legacy session file lies in the layout's support folder)
        reading_layout(command("get_google_auth_url", main, get_google_auth_url, WithCall{})),
        command("cancel_sign_in", main, cancel_sign_in),
        reading_layout(command("get_auth_state", async, get_auth_state, WithCall{})),
        reading_layout(command("get_session_token", async, get_session_token, WithCall{})),
        reading_layout(command("logout", async, logout, WithCall{})),
        // assistant
        reading_layout(command("ask_llm", async, ask_llm, Required<Json>{"history"}, Required<Str>{"tone"},
                               Optional<Str>{"lang"}, WithCall{})),
        command("get_chat_backend", main, get_chat_backend),
        // demo
        command("demo_screenshot", async, demo_screenshot, Required<Str>{"preset"}, Context{}),
        command("demo_start_recording", async, demo_start_recording, Context{}),
        command("demo_stop_recording", main, demo::stop_recording, WithServices{}),
        command("demo_open_output_folder", main, demo::open_output_folder, WithCall{}),
        // shell
        command("shell:version", main, version),
        command("shell:update_check", async, update_check, WithServices{}),
        command("shell:update_install", async, update_install, WithCall{}),
        command("shell:restart", main, restart, Context{}),
    };
    // The span views the static vector, so it stays valid for the rest of the program.
    return table;
}

}  // namespace pocavel::shell
