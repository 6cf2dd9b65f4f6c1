#include "shell/desktop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "bridge/bridge.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "core/path.hpp"
#include "platform/main_loop.hpp"
#include "platform/restart.hpp"
#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/deep_link.hpp"
#include "shell/tray.hpp"

namespace pocavel::shell {

namespace {

// Injected into the page's own world before any of its scripts runs. The message handler is
// captured here, so later changes to window.webkit by the page cannot intercept calls, and the
// object is frozen and not replaceable.
constexpr const char* kBridgeScript = R"JS((() => {
  const channel = window.webkit.messageHandlers.pocavel;
  const listeners = new Map();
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

// Run by the self-check (tests only): what the page can see of the bridge and the policy.
constexpr const char* kSelfCheckScript = R"JS(
const out = { href: location.href, title: document.title, hasRoot: !!document.getElementById('root') };
const bridge = window.__POCAVEL__;
const settle = (p) => p.then((value) => ({ ok: value }), (error) => ({ err: error }));
out.version = await settle(bridge.invoke('shell:version', {}));
out.unknown = await settle(bridge.invoke('no_such_command', {}));
out.autoLaunch = await settle(bridge.invoke('get_auto_launch', {}));
out.badArgs = await settle(bridge.invoke('set_auto_launch', { enabled: 'yes' }));
const raw = window.webkit.messageHandlers.pocavel;
out.malformed = [];
for (const m of [42, 'not json', '[1,2]', '{"args":{}}', '{"cmd":"shell:version","args":[]}',
                 JSON.stringify({ cmd: 'shell:version', args: { pad: 'x'.repeat(9 * 1024 * 1024) } })]) {
  out.malformed.push(await settle(raw.postMessage(m)));
}
out.disk = await settle(bridge.invoke('get_disk_info', {}));
// Main-thread commands, shell operations and worker-thread answers (a blocking command that rejects).
const calls = [['get_auto_launch', {}], ['shell:version', {}], ['list_subdirs', { path: '/nonexistent/x' }]];
const many = await Promise.allSettled(
  Array.from({ length: 1000 }, (_, i) => bridge.invoke(...calls[i % 3])));
out.thousand = { answered: many.length, fulfilled: many.filter((r) => r.status === 'fulfilled').length,
                 rejected: many.filter((r) => r.status === 'rejected' && typeof r.reason === 'string').length };
out.event = await new Promise((resolve) => {
  const id = bridge.listen('self-check-event', (payload) => { bridge.unlisten(id); resolve(payload); });
  const other = bridge.listen('self-check-event', () => {});
  bridge.unlisten(other);
  window.webkit.messageHandlers.pocavelSelfCheck.postMessage('emit');
  setTimeout(() => resolve(null), 5000);
});
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
window.__inlineRan = false;
const inline = document.createElement('script');
inline.textContent = 'window.__inlineRan = true;';
document.head.append(inline);
const foreign = document.createElement('script');
foreign.src = 'https://example.invalid/x.js';
document.head.append(foreign);
const style = document.createElement('style');
style.textContent = '#self-check-probe { width: 37px; }';
document.head.append(style);
const probe = document.createElement('div');
probe.id = 'self-check-probe';
document.body.append(probe);
let evalRan = false;
try { evalRan = eval('true'); } catch (e) { evalRan = false; }
await new Promise((r) => setTimeout(r, 300));
out.policy = { inlineScriptRan: window.__inlineRan, evalRan, inlineStyleWidth: getComputedStyle(probe).width,
               violations };
probe.remove();
try { localStorage.setItem('self-check', '1'); out.localStorage = localStorage.getItem('self-check'); }
catch (e) { out.localStorage = String(e); }
out.windowOpen = window.open('https://example.invalid/', '_blank') === null;
const a = document.createElement('a');
a.href = 'https://example.invalid/away';
document.body.append(a);
a.click();
a.remove();
await new Promise((r) => setTimeout(r, 500));
out.afterNavigation = location.href;
const missing = await fetch('/no/such/file.js').then((r) => r.status, (e) => String(e));
out.missingStatus = missing;
const index = await fetch('/index.html');
out.indexPolicy = index.headers.get('content-security-policy');
out.indexType = index.headers.get('content-type');
return JSON.stringify(out);
)JS";

struct Shell {
    AppConfig config;
    DesktopOptions options;
    std::string csp;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<bridge::Bridge> bridge;
    int exit_status = 0;
    bool quitting = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool first_load_seen = false;
    Json self_check = Json::object();
};

Shell* the_shell = nullptr;

void quit(int status) {
    if (the_shell == nullptr || the_shell->quitting) return;
    the_shell->quitting = true;
    the_shell->exit_status = status;
    gtk_main_quit();
}

bool is_app_uri(const char* uri) {
    if (uri == nullptr) return false;
    std::string_view u(uri);
    std::string prefix = std::string(kAppOrigin) + "/";
    return u.starts_with(prefix);
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedAsset> asset;
    if (is_app_uri(uri) && path != nullptr) asset = serve_asset(path);
    int status = asset ? 200 : 404;
    std::string body = asset ? std::move(asset->body) : std::string("not found");
    std::string type = asset ? asset->content_type : std::string("text/plain; charset=utf-8");

    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", the_shell->csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Only the app's own origin may be shown; links elsewhere and new windows are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_app_uri(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const bridge::Answer& answer) {
    std::string text = dump_compact(bridge::answer_envelope(answer));
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    Result<bridge::BridgeRequest> request = fail("invalid bridge message: expected a JSON text");
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        request = bridge::parse_bridge_message(text != nullptr ? text : "");
        g_free(text);
    }
    if (!request) {
        reply_with(reply, context, fail(request.error()));
        return TRUE;
    }
    bridge::CallContext ctx;
    ctx.window = the_shell != nullptr ? the_shell->window : nullptr;
    the_shell->bridge->call(*request, ctx, [reply, context](bridge::Answer answer) {
        platform::post_to_main([reply, context, answer = std::move(answer)] { reply_with(reply, context, answer); });
    });
    return TRUE;
}

void forward_event(const std::string& name, const Json& payload) {
    constexpr auto replace = nlohmann::detail::error_handler_t::replace;
    // Both values are JSON literals (ASCII-only), so neither can break out of the call.
    std::string js = "window.__POCAVEL__ && window.__POCAVEL__.__emit(" + Json(name).dump(-1, ' ', true, replace) +
                     ", " + payload.dump(-1, ' ', true, replace) + ");";
    platform::post_to_main([js = std::move(js)] {
        if (the_shell == nullptr || the_shell->view == nullptr) return;
        webkit_web_view_evaluate_javascript(the_shell->view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    });
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

void finish_self_check() {
    Shell& s = *the_shell;
    Json& out = s.self_check;
    int w = 0;
    int h = 0;
    gtk_window_get_size(GTK_WINDOW(s.window), &w, &h);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(s.window), &x, &y);
    out["window"] = {{"label", gtk_widget_get_name(s.window)},
                     {"x", x},
                     {"y", y},
                     {"title", gtk_window_get_title(GTK_WINDOW(s.window))},
                     {"width", w},
                     {"height", h},
                     {"visible", static_cast<bool>(gtk_widget_get_visible(s.window))},
                     {"uriAfterForeignLoad", webkit_web_view_get_uri(s.view)}};
    TrayState tray = tray_state();
    out["tray"] = {{"exists", tray.exists}, {"title", tray.title}, {"items", tray.items}, {"icon", tray.icon_file}};
    std::string file = *s.options.self_check_file;
    std::string temp = file + ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f << out.dump(2);
    }
    std::rename(temp.c_str(), file.c_str());
    // The test photographs the window, then asks for it to end as a person would: FILE.close
    // closes the window, FILE.quit chooses the tray's "show" and then its "quit" item. Either way
    // the process must then end by itself.
    g_timeout_add(
        100,
        [](gpointer) -> gboolean {
            if (the_shell == nullptr || the_shell->window == nullptr) return G_SOURCE_REMOVE;
            const std::string& base = *the_shell->options.self_check_file;
            if (g_file_test((base + ".close").c_str(), G_FILE_TEST_EXISTS)) {
                gtk_window_close(GTK_WINDOW(the_shell->window));
                return G_SOURCE_REMOVE;
            }
            if (g_file_test((base + ".quit").c_str(), G_FILE_TEST_EXISTS)) {
                activate_tray_item("show");
                activate_tray_item("quit");
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        nullptr);
}

void on_self_check_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    Shell& s = *the_shell;
    if (value == nullptr) {
        s.self_check["page"] = {{"error", error != nullptr ? error->message : "unknown"}};
        g_clear_error(&error);
    } else {
        char* text = jsc_value_to_string(value);
        s.self_check["page"] = Json::parse(text != nullptr ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
    }
    // A load the native side starts itself is refused too, and the page stays.
    webkit_web_view_load_uri(s.view, "https://example.invalid/native");
    // The tray's show item on a window that is already in front leaves it there.
    show_main_window();
    g_timeout_add(
        500,
        [](gpointer) -> gboolean {
            finish_self_check();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

void on_first_paint(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    g_clear_error(&error);
    Shell& s = *the_shell;
    auto elapsed = std::chrono::steady_clock::now() - s.started;
    s.self_check["firstPaintMs"] = std::chrono::duration<double, std::milli>(elapsed).count();
    s.self_check["residentKiB"] = resident_kib();
    webkit_web_view_call_async_javascript_function(s.view, kSelfCheckScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_self_check_done, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED || the_shell->first_load_seen) return;
    the_shell->first_load_seen = true;
    if (!the_shell->options.self_check_file) return;
    // Two animation frames after the load: the first frame with the page's content is on screen.
    webkit_web_view_call_async_javascript_function(
        view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;", -1,
        nullptr, nullptr, nullptr, nullptr, on_first_paint, nullptr);
}

void on_self_check_message(WebKitUserContentManager*, gpointer, gpointer) {
    // From a worker thread, as the sign-in flow emits its events.
    std::thread([] { events::emit("self-check-event", Json{{"from", "native"}}); }).detach();
}

void on_window_destroy(GtkWidget*, gpointer) {
    if (the_shell == nullptr) return;
    the_shell->window = nullptr;
    the_shell->view = nullptr;
    quit(0);
}

void on_tray_item(std::string_view id) {
    if (id == "show") {
        show_main_window();
    } else if (id == "quit") {
        quit(0);
    }
}

Result<void> build_window(Shell& s) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kAppScheme, serve_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "pocavel", nullptr)) {
        return fail("cannot install the command bridge");
    }
    g_signal_connect(content, "script-message-with-reply-received::pocavel", G_CALLBACK(on_bridge_message), nullptr);
    if (s.options.self_check_file) {
        webkit_user_content_manager_register_script_message_handler(content, "pocavelSelfCheck");
        g_signal_connect(content, "script-message-received::pocavelSelfCheck", G_CALLBACK(on_self_check_message),
                         nullptr);
    }
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const WindowConfig& w = s.config.window;
    gtk_widget_set_name(window, w.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    GdkGeometry geometry{};
    geometry.min_width = w.min_width;
    geometry.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), nullptr);

    s.window = window;
    s.view = view;
    std::string start = std::string(kAppOrigin) + "/" + w.page;
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(window);
    return {};
}

int startup_failure(const std::string& error) {
    std::cerr << "error while running Pocavel: " << error << "\n";
    return 101;
}

}  // namespace

void show_main_window() {
    if (the_shell == nullptr || the_shell->window == nullptr) return;
    gtk_widget_show(the_shell->window);
    gtk_window_present(GTK_WINDOW(the_shell->window));
}

int run_desktop(const DesktopOptions& options) {
    auto config = app_config();
    if (!config) return startup_failure(config.error());

    // The tray picture is decoded first: a damaged one stops start-up whatever the display.
    auto image = decode_png(options.tray_png);
    if (!image) return startup_failure(image.error());

    g_set_prgname("pocavel");
    if (!gtk_init_check(nullptr, nullptr)) return startup_failure("cannot open the display");

    auto shell = std::make_unique<Shell>();
    shell->config = *config;
    shell->options = options;
    shell->csp = content_security_policy(shell::settings());
    // Queued behind the answer that is on its way to the page.
    shell->bridge = std::make_unique<bridge::Bridge>(bridge::ShellHooks{[] {
        g_idle_add(
            [](gpointer) -> gboolean {
                platform::restart_process();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }});
    the_shell = shell.get();

    // Deep links: the desktop learns the scheme; a failure leaves the app working without it.
    if (auto exe = path::executable_path()) (void)register_url_scheme(*exe, config->deep_link_scheme);

    // Start-up hook: the tray. Without it the app does not start.
    if (auto tray = create_tray(*image, config->product_name, on_tray_item); !tray) {
        return startup_failure(tray.error());
    }

    int sink = events::add_sink(forward_event);
    if (auto built = build_window(*shell); !built) {
        events::remove_sink(sink);
        return startup_failure(built.error());
    }
    g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean { quit(0); return G_SOURCE_REMOVE; }, nullptr);
    g_unix_signal_add(SIGINT, [](gpointer) -> gboolean { quit(0); return G_SOURCE_REMOVE; }, nullptr);

    gtk_main();

    events::remove_sink(sink);
    int status = shell->exit_status;
    if (shell->window != nullptr) gtk_widget_destroy(shell->window);
    the_shell = nullptr;
    // Deliberately leaked: late answers from workers may still be queued for the main loop.
    (void)shell.release();
    return status;
}

}  // namespace pocavel::shell
