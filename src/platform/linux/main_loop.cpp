/*
 * Wraps GLib's default main context: runs and quits the loop, and queues callables to run on it
 * right away, after a delay, repeatedly, when idle, or on SIGINT and SIGTERM. Each callable is
 * moved to the heap, and GLib's destroy callback frees it once its source is removed.
 */
#include "platform/main_loop.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <memory>

namespace pocavel::platform {

namespace {

// Set only while run_main_loop is running, so a quit before or after it does nothing.
GMainLoop* running_loop = nullptr;

using Task = std::function<void()>;

gboolean run_once(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void post_to_main(std::function<void()> fn) {
    // Runs the task at once when the calling thread owns the default context; otherwise it is
    // queued for the loop's thread.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new Task(std::move(fn)), delete_task);
}

void run_main_loop() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    running_loop = loop;
    g_main_loop_run(loop);
    running_loop = nullptr;
    g_main_loop_unref(loop);
}

void quit_main_loop() {
    if (running_loop) g_main_loop_quit(running_loop);
}

void on_terminate_signal(std::function<void()> fn) {
    auto shared = std::make_shared<Task>(std::move(fn));
    // Both signal sources share one callable through copies of the shared_ptr, one owned by each
    // source, so it lives until both sources are gone.
    for (int signal : {SIGINT, SIGTERM}) {
        g_unix_signal_add_full(
            G_PRIORITY_DEFAULT, signal,
            [](gpointer data) -> gboolean {
                (**static_cast<std::shared_ptr<Task>*>(data))();
                // The handler stays installed, so every later signal calls fn again.
                return G_SOURCE_CONTINUE;
            },
            new std::shared_ptr<Task>(shared), [](gpointer data) { delete static_cast<std::shared_ptr<Task>*>(data); });
    }
}

void post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once, new Task(std::move(fn)), delete_task);
}

// The timer repeats every period until fn returns false.
void every(std::chrono::milliseconds period, std::function<bool()> fn) {
    using Repeat = std::function<bool()>;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(period.count()),
        [](gpointer data) -> gboolean { return (*static_cast<Repeat*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; },
        new Repeat(std::move(fn)), [](gpointer data) { delete static_cast<Repeat*>(data); });
}

void post_idle(std::function<void()> fn) {
    // Idle priority: the task waits until no higher-priority source is ready.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_once, new Task(std::move(fn)), delete_task);
}

}  // namespace pocavel::platform
