#include "platform/opener.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/path.hpp"
#include "core/process.hpp"

namespace pocavel::platform {

namespace {

constexpr int kFileManagerTimeoutMs = 3000;

template <class T>
struct GFree {
    void operator()(T* p) const { g_object_unref(p); }
};

// True when a session bus can be reached without starting one: GLib would otherwise try to launch
// a bus through X11, which must not happen behind a button press.
bool session_bus_configured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' && path::exists(std::string(runtime) + "/bus");
}

// Asks the file manager over the session bus. A fresh connection each time: the address is read
// at every call, so the environment decides, as it does for every other setting.
bool show_items_over_dbus(const std::string& path) {
    if (!session_bus_configured()) return false;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (raw == nullptr) {
        g_clear_error(&error);
        return false;
    }
    std::unique_ptr<GDBusConnection, GFree<GDBusConnection>> bus(raw);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return false;
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs,
        nullptr, &error);
    g_free(uri);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

Result<void> reveal_in_file_manager(const std::string& path) {
    if (show_items_over_dbus(path)) return {};
    // Without a file manager on the bus, open the folder that holds the item (a folder itself
    // opens its parent too, so the item is in view either way).
    std::vector<std::string> args{path::parent(path)};
    if (args[0].empty()) args[0].push_back('/');
    return process::start_detached("xdg-open", args);
}

Result<void> open_folder(const std::string& path) { return process::start_detached("xdg-open", {path}); }

Result<void> open_link(const std::string& url) { return process::start_detached("xdg-open", {url}); }

Result<void> open_full_disk_access_settings() {
    return fail("Full Disk Access settings do not exist on this system");
}

}  // namespace pocavel::platform
