// The desktop window: GTK 3 with one WebKitGTK view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/linux/window/desktop.hpp"

namespace pocavel::platform::desktop {

// Setting the program name before GTK starts lets GTK use it for the process; gtk_init_check
// returns false instead of exiting when no display can be opened.
bool open_display(const std::string& program_name) {
    g_set_prgname(program_name.c_str());
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

namespace {

// on_destroy nulls widget and view while setup stays alive for the scheme and message handlers, so
// every public function checks widget or view before touching GTK.
struct Window {
    WindowSetup setup;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
};

// Created once and never freed: the scheme and message handlers point into it for the life of the
// process, and late answers from workers may still be queued for the main loop.
Window* the_window = nullptr;

// WebKit calls this for each request on the registered scheme, with the Window given at
// registration as data. A null uri or path is passed to serve as an empty string.
void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& serve = static_cast<Window*>(data)->setup.serve;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    SchemeResponse answer = serve(uri != nullptr ? uri : "", path != nullptr ? path : "");

    // g_bytes_new copies the body, and the stream keeps its own reference to the bytes, so both
    // local references can be dropped right after handing them on.
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                          soup_status_get_phrase(static_cast<guint>(answer.status)));
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    // Content-Type is also added to the header list because set_http_headers supplies the headers
    // the page sees. Headers are appended, not replaced, so a name repeated in answer.headers
    // appears more than once.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes ownership of the header list, so it is not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// New-window actions are always refused. Navigations are allowed only when may_navigate approves
// the URI, with a null URI given as an empty string. Returning TRUE marks the decision as made;
// FALSE leaves other decision types, such as responses, to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (static_cast<Window*>(data)->setup.may_navigate(uri != nullptr ? uri : "")) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    return FALSE;
}

// Returning no widget means WebKit opens no second view for requests to create one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Anything that is not a JS string arrives as nothing rather than coerced text, so a channel can
// tell a bad message from an empty one.
std::optional<std::string> string_of(JSCValue* value) {
    if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
    char* text = jsc_value_to_string(value);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// Holds the page's pending promise until it is answered; a reply dropped unanswered is released on
// the main loop, where WebKit objects live.
struct PendingReply {
    // Each of reply and context carries one reference taken in on_message_with_reply; answered
    // ensures they are released exactly once, by answer or by the destructor.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool answered = false;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), context(c) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // Runs when the last copy of the answer callback is dropped, which may happen on a worker
    // thread. The pointers are captured by value because this object is gone when the posted task
    // runs.
    ~PendingReply() {
        if (answered) return;
        post_to_main([reply = reply, context = context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    // Only the first answer counts; later calls return at once. The text becomes a JS string in
    // the page's own context and settles the page's promise, then both references are dropped.
    void answer(const std::string& text) {
        if (answered) return;
        answered = true;
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

// The reply must outlive this signal, so it and its JS context get their own references. The
// shared_ptr lets the channel copy the callback freely, and returning TRUE tells WebKit the reply
// will come later.
gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
    webkit_script_message_reply_ref(reply);
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    auto pending = std::make_shared<PendingReply>(reply, context);
    static_cast<ScriptChannel*>(data)->on_message(string_of(value),
                                                  [pending](const std::string& text) { pending->answer(text); });
    return TRUE;
}

// Channels without a reply get a callback that does nothing, so channel code can answer the same
// way for both kinds.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    static_cast<ScriptChannel*>(data)->on_message(string_of(webkit_javascript_result_get_js_value(result)),
                                                  [](const std::string&) {});
}

// Fires on every finished load, including later navigations, and only when a callback was given.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_FINISHED && w->setup.on_load_finished) w->setup.on_load_finished();
}

// Widget and view are cleared before on_closed runs, so anything called from it or later finds the
// window gone. The Window itself stays allocated.
void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->widget = nullptr;
    w->view = nullptr;
    if (w->setup.on_closed) w->setup.on_closed();
}

}  // namespace

// For a channel named "rpc" this gives window.webkit.messageHandlers.rpc, the handler object that
// WebKit exposes to the page.
std::string channel_script(std::string_view name) { return "window.webkit.messageHandlers." + std::string(name); }

Result<void> open_window(WindowSetup setup) {
    // the_window is never reset, so a process gets one window at most. It is set before
    // registration so every handler receives w.
    if (the_window != nullptr) return fail("the window exists already");
    auto* w = new Window{std::move(setup)};
    the_window = w;

    WebKitWebContext* context = webkit_web_context_get_default();
    // No destroy notify is passed because w is never freed.
    webkit_web_context_register_uri_scheme(context, w->setup.scheme.c_str(), serve_scheme_request, w, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, w->setup.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, w->setup.scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // &channel is stored as signal data and points into setup.channels, so that vector must not be
    // resized after this loop.
    for (ScriptChannel& channel : w->setup.channels) {
        const char* name = channel.name.c_str();
        bool registered = channel.with_reply
                              ? webkit_user_content_manager_register_script_message_handler_with_reply(content, name,
                                                                                                       nullptr)
                              : webkit_user_content_manager_register_script_message_handler(content, name);
        if (!registered) {
            g_object_unref(content);
            return fail("cannot install the message channel " + channel.name);
        }
        // The detailed signal name routes each channel to its own handler, for example
        // "script-message-with-reply-received::rpc" for a reply channel named rpc.
        std::string signal = std::string(channel.with_reply ? "script-message-with-reply-received::"
                                                            : "script-message-received::") +
                             channel.name;
        g_signal_connect(content, signal.c_str(),
                         channel.with_reply ? G_CALLBACK(on_message_with_reply) : G_CALLBACK(on_message), &channel);
    }
    // Injected only into the top frame, at document start, so it runs before the page's own
    // scripts on every load.
    WebKitUserScript* script =
        webkit_user_script_new(w->setup.start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // The view holds its own reference to the content manager, so the local one is dropped.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);

    // The default size is only the starting size; the geometry hint keeps the user from shrinking
    // the window below min_width by min_height.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, w->setup.name.c_str());
    gtk_window_set_title(GTK_WINDOW(window), w->setup.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w->setup.width, w->setup.height);
    GdkGeometry geometry{};
    geometry.min_width = w->setup.min_width;
    geometry.min_height = w->setup.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w);

    // Stored before loading starts so the load and policy callbacks, and the public functions,
    // find the window in place.
    w->widget = window;
    w->view = view;
    webkit_web_view_load_uri(view, w->setup.start_uri.c_str());
    gtk_widget_show_all(window);
    return {};
}

void show_window() {
    if (the_window == nullptr || the_window->widget == nullptr) return;
    gtk_widget_show(the_window->widget);
    // Showing alone does not raise a hidden or covered window; gtk_window_present brings it to the
    // front.
    gtk_window_present(GTK_WINDOW(the_window->widget));
}

void close_window() {
    if (the_window == nullptr || the_window->widget == nullptr) return;
    // Behaves like the user closing the window, so delete-event handlers run first; destroy_window
    // below removes it at once and triggers on_destroy.
    gtk_window_close(GTK_WINDOW(the_window->widget));
}

void destroy_window() {
    if (the_window == nullptr || the_window->widget == nullptr) return;
    gtk_widget_destroy(the_window->widget);
}

void evaluate_script(const std::string& js) {
    if (the_window == nullptr || the_window->view == nullptr) return;
    // A length of -1 means the script is NUL-terminated. With no callback, the result and any
    // error are discarded.
    webkit_web_view_evaluate_javascript(the_window->view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// body is run as an async function body in the page. When there is no view, done fails at once;
// otherwise it is boxed on the heap and freed by the unique_ptr in the completion callback.
void run_async_script(const std::string& body, std::function<void(Result<std::string>)> done) {
    using Done = std::function<void(Result<std::string>)>;
    if (the_window == nullptr || the_window->view == nullptr) {
        done(fail("the window is gone"));
        return;
    }
    webkit_web_view_call_async_javascript_function(
        the_window->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> callback(static_cast<Done*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                std::string why = error != nullptr ? error->message : "unknown";
                g_clear_error(&error);
                (*callback)(fail(why));
                return;
            }
            char* text = jsc_value_to_string(value);
            // Any JS value is turned into text; if conversion gives no string, "null" is used.
            std::string out = text != nullptr ? text : "null";
            g_free(text);
            g_object_unref(value);
            (*callback)(out);
        },
        new Done(std::move(done)));
}

void load_uri(const std::string& uri) {
    if (the_window == nullptr || the_window->view == nullptr) return;
    webkit_web_view_load_uri(the_window->view, uri.c_str());
}

// Gives the GtkWidget, which becomes null once the window is destroyed.
void* native_window() { return the_window != nullptr ? the_window->widget : nullptr; }

std::optional<WindowState> window_state() {
    if (the_window == nullptr || the_window->widget == nullptr) return std::nullopt;
    GtkWidget* widget = the_window->widget;
    WindowState s;
    const char* name = gtk_widget_get_name(widget);
    s.name = name != nullptr ? name : "";
    const char* title = gtk_window_get_title(GTK_WINDOW(widget));
    s.title = title != nullptr ? title : "";
    gtk_window_get_size(GTK_WINDOW(widget), &s.width, &s.height);
    // The screen origin exists only once the widget is realized; before that, x and y keep the
    // defaults of WindowState.
    if (GdkWindow* gdk = gtk_widget_get_window(widget); gdk != nullptr) gdk_window_get_origin(gdk, &s.x, &s.y);
    s.visible = gtk_widget_get_visible(widget) != FALSE;
    const char* uri = webkit_web_view_get_uri(the_window->view);
    s.uri = uri != nullptr ? uri : "";
    return s;
}

}  // namespace pocavel::platform::desktop
