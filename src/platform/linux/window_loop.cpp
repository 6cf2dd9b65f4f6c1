// The main loop of the desktop face: GTK's, on GLib's default context.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "platform/window.hpp"

namespace pocavel::platform {

namespace {

template <class Fn>
void delete_boxed(gpointer data) {
    delete static_cast<Fn*>(data);
}

}  // namespace

bool open_display(const std::string& program_name) {
    g_set_prgname(program_name.c_str());
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

void run_main_loop() { gtk_main(); }

void quit_main_loop() { gtk_main_quit(); }

void post_idle(std::function<void()> fn) {
    using Fn = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<Fn*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Fn(std::move(fn)), delete_boxed<Fn>);
}

void every(int ms, std::function<bool()> fn) {
    using Fn = std::function<bool()>;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(ms),
        [](gpointer data) -> gboolean { return (*static_cast<Fn*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
        new Fn(std::move(fn)), delete_boxed<Fn>);
}

void on_stop_request(std::function<void()> fn) {
    // Shared by both signals and kept for the life of the process: a signal may arrive late.
    auto* shared = new std::function<void()>(std::move(fn));
    for (int signal : {SIGTERM, SIGINT}) {
        g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            shared);
    }
}

}  // namespace pocavel::platform
