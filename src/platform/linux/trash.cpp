// The freedesktop.org Trash through GIO, so any Linux file manager (or `gio trash --restore`) can
// restore what was moved.
#include "platform/trash.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/path.hpp"

namespace pocavel::platform {

namespace {

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// GLib reads HOME and XDG_DATA_HOME once per process and keeps the answer, and the Trash folder
// is derived from them. If either changed since (tests switching HOME, a host that rewrites its
// environment), GIO would move the item into the wrong user's Trash, so refuse instead.
Result<void> check_trash_location_current() {
    std::string home = env_or_empty("HOME");
    std::string data = env_or_empty("XDG_DATA_HOME");
    if (data.empty()) data = path::join(home, ".local/share");
    auto same = [](std::string_view a, std::string_view b) { return path::components(a) == path::components(b); };
    if (!same(home, g_get_home_dir()) || !same(data, g_get_user_data_dir())) {
        return fail("the home folder changed after this process first used the Trash (now " + home +
                    ", Trash below " + g_get_user_data_dir() + "); restart Pocavel");
    }
    return {};
}

}  // namespace

Result<void> move_to_trash(const std::string& path) {
    if (auto current = check_trash_location_current(); !current) return current;
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
    GError* error = nullptr;
    if (!g_file_trash(file.get(), nullptr, &error)) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        return fail(message);
    }
    return {};
}

}  // namespace pocavel::platform
