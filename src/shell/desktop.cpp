#include "shell/desktop.hpp"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "core/path.hpp"
#include "places/call.hpp"
#include "platform/main_loop.hpp"
#include "platform/restart.hpp"
#include "platform/window.hpp"
#include "shell/assets.hpp"
#include "shell/commands.hpp"
#include "shell/config.hpp"
#include "shell/deep_link.hpp"
#include "shell/tray.hpp"

namespace pocavel::shell {

namespace {

// The bridge script after its first line, which captures the channel (see bridge_script).
constexpr const char* kBridgeScriptRest = R"JS(  const listeners = new Map();
  let nextId = 1;
  const invoke = (name, args) => {
    let message;
    try {
      message = JSON.stringify({ cmd: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(`invalid args for command \`${name}\`: ${e && e.message}`);
    }
    return channel.postMessage(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
      return answer.ok;
    });
  };
  const listen = (event, handler) => {
    const id = nextId++;
    listeners.set(id, { event: String(event), handler });
    return id;
  };
  const unlisten = (id) => { listeners.delete(id); };
  const emit = (event, payload) => {
    for (const { event: name, handler } of [...listeners.values()]) {
      if (name !== event) continue;
      try { handler(payload); } catch (e) { console.error(e); }
    }
  };
  Object.defineProperty(window, '__POCAVEL__', {
    value: Object.freeze({ invoke, listen, unlisten, __emit: emit }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// Injected into the page's own world before any of its scripts runs. The channel is captured
// here, so later changes to the page's globals cannot intercept calls, and the object is frozen
// and not replaceable.
std::string bridge_script() {
    return "(() => {\n  const channel = " + platform::channel_script(kBridgeChannel) + ";\n" + kBridgeScriptRest;
}

struct Shell {
    AppConfig config;
    DesktopOptions options;
    std::string csp;
    std::unique_ptr<bridge::Bridge> bridge;
    int exit_status = 0;
    bool quitting = false;
    bool first_load_seen = false;
};

Shell* the_shell = nullptr;

void quit(int status) {
    if (the_shell == nullptr || the_shell->quitting) return;
    the_shell->quitting = true;
    the_shell->exit_status = status;
    platform::quit_main_loop();
}

bool is_app_uri(std::string_view uri) { return uri.starts_with(std::string(kAppOrigin) + "/"); }

// Only the app's own origin is served; anything else is 404.
platform::SchemeResponse serve_scheme_request(const std::string& uri, const std::string& path) {
    std::optional<ServedAsset> asset;
    if (is_app_uri(uri) && !path.empty()) asset = serve_asset(path);
    platform::SchemeResponse response;
    response.status = asset ? 200 : 404;
    response.body = asset ? std::move(asset->body) : std::string("not found");
    response.content_type = asset ? asset->content_type : std::string("text/plain; charset=utf-8");
    response.headers = {{"Content-Security-Policy", the_shell->csp}, {"X-Content-Type-Options", "nosniff"}};
    return response;
}

void on_bridge_message(std::optional<std::string> text, platform::ReplyFn reply) {
    Result<bridge::BridgeRequest> request = fail("invalid bridge message: expected a JSON text");
    if (text) request = bridge::parse_bridge_message(*text);
    if (!request) {
        reply(dump_compact(bridge::answer_envelope(fail(request.error()))));
        return;
    }
    bridge::CallContext ctx;
    ctx.window = platform::native_window();
    the_shell->bridge->call(*request, ctx, [reply = std::move(reply)](bridge::Answer answer) {
        platform::post_to_main(
            [reply, answer = std::move(answer)] { reply(dump_compact(bridge::answer_envelope(answer))); });
    });
}

void forward_event(const std::string& name, const Json& payload) {
    constexpr auto replace = nlohmann::detail::error_handler_t::replace;
    // Both values are JSON literals (ASCII-only), so neither can break out of the call.
    std::string js = "window.__POCAVEL__ && window.__POCAVEL__.__emit(" + Json(name).dump(-1, ' ', true, replace) +
                     ", " + payload.dump(-1, ' ', true, replace) + ");";
    platform::post_to_main([js = std::move(js)] { platform::evaluate_script(js); });
}

void on_load_finished() {
    if (the_shell == nullptr || the_shell->first_load_seen) return;
    the_shell->first_load_seen = true;
    if (the_shell->options.probe != nullptr) the_shell->options.probe->page_loaded();
    // What the first frame does not need waits until it is on screen. Deep links: the desktop
    // learns the scheme; a failure leaves the app working without it.
    platform::post_idle([] {
        if (the_shell == nullptr) return;
        if (auto exe = path::executable_path()) {
            (void)register_url_scheme(*exe, the_shell->config.deep_link_scheme, places::process_call().homes);
        }
    });
}

void on_tray_item(std::string_view id) {
    if (id == "show") {
        show_main_window();
    } else if (id == "quit") {
        quit(0);
    }
}

platform::WindowSetup window_setup(const WindowConfig& w, std::vector<platform::ScriptChannel> extra_channels) {
    platform::WindowSetup setup;
    setup.name = w.label;
    setup.title = w.title;
    setup.width = w.width;
    setup.height = w.height;
    setup.min_width = w.min_width;
    setup.min_height = w.min_height;
    setup.scheme = kAppScheme;
    setup.serve = serve_scheme_request;
    setup.start_uri = std::string(kAppOrigin) + "/" + w.page;
    // Navigation off the app's own origin is refused.
    setup.may_navigate = is_app_uri;
    setup.start_script = bridge_script();
    setup.channels.push_back({kBridgeChannel, true, on_bridge_message});
    for (auto& channel : extra_channels) setup.channels.push_back(std::move(channel));
    setup.on_load_finished = on_load_finished;
    setup.on_closed = [] { quit(0); };
    return setup;
}

int startup_failure(const std::string& error) {
    std::cerr << "error while running Pocavel: " << error << "\n";
    return 101;
}

}  // namespace

void show_main_window() { platform::show_window(); }

int run_desktop(const DesktopOptions& options) {
    // A missing or stray window module is a broken installation, said in the person's words.
    if (auto module = platform::load_window_module(); !module) {
        std::cerr << module.error() << "\n";
        return 1;
    }
    auto config = app_config();
    if (!config) return startup_failure(config.error());

    // The tray picture is decoded first: a damaged one stops start-up whatever the display.
    auto image = decode_png(options.tray_png);
    if (!image) return startup_failure(image.error());

    if (!platform::open_display("pocavel")) return startup_failure("cannot open the display");

    auto shell = std::make_unique<Shell>();
    shell->config = *config;
    shell->options = options;
    shell->csp = content_security_policy(shell::settings());
    std::vector<platform::ScriptChannel> probe_channels;
    if (options.probe != nullptr) probe_channels = options.probe->attach();
    // Queued behind the answer that is on its way to the page.
    shell->bridge = std::make_unique<bridge::Bridge>(
        command_table(), bridge::ShellHooks{[] { platform::post_idle([] { platform::restart_process(); }); }});
    the_shell = shell.get();

    // Start-up hook: the tray. Without it the app does not start.
    platform::TraySetup tray{config->identifier, config->product_name, std::move(*image), tray_menu(), "show",
                            on_tray_item};
    if (auto created = platform::create_tray(std::move(tray)); !created) return startup_failure(created.error());

    int sink = events::add_sink(forward_event);
    if (auto opened = platform::open_window(window_setup(config->window, std::move(probe_channels))); !opened) {
        events::remove_sink(sink);
        return startup_failure("cannot install the command bridge");
    }
    platform::on_terminate_signal([] { quit(0); });

    platform::run_main_loop();

    events::remove_sink(sink);
    int status = shell->exit_status;
    platform::destroy_window();
    the_shell = nullptr;
    // Deliberately leaked: late answers from workers may still be queued for the main loop.
    (void)shell.release();
    return status;
}

}  // namespace pocavel::shell
