#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <mutex>

#include "platform/secret_store.hpp"

namespace pocavel::platform {

namespace {

// Only the item's two names are attributes: attributes are stored unencrypted and searchable, so
// nothing secret may ever go into one.
const SecretSchema* schema() {
    static const SecretSchema s = {"com.pocavel.GenericPassword",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Without a Secret Service on the session bus (no bus at all, or no keyring daemon on it) the
// library's own text talks about D-Bus names; say what is missing instead.
std::string describe(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    bool no_service = error != nullptr && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                                           text.find("org.freedesktop.secrets") != std::string::npos);
    if (error != nullptr) g_error_free(error);
    if (no_service) return "no Secret Service is running on the session bus (start a keyring daemon such as gnome-keyring): " + text;
    return text;
}

constexpr const char* kSecretsName = "org.freedesktop.secrets";

// One call to the bus itself, or none when it fails or takes longer than `timeout_ms`.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply, int timeout_ms,
                  GError** error) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       method, args, G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, timeout_ms,
                                       nullptr, error);
}

Result<void> find_service() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return fail(describe(error));
    bool owned = false;
    if (GVariant* reply = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kSecretsName), "(b)", 1000, &error)) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        owned = has != FALSE;
    }
    // Not running: the bus may start one it knows of, which a keyring daemon does in well under a
    // second; one that never comes up would otherwise hold every call for the bus's 25 s.
    if (!owned && error == nullptr) {
        if (GVariant* reply = ask_bus(bus, "StartServiceByName", g_variant_new("(su)", kSecretsName, 0u), "(u)", 1500,
                                      &error)) {
            g_variant_unref(reply);
            owned = true;
        }
    }
    g_object_unref(bus);
    if (!owned) return fail(describe(error));
    return {};
}

// Whether a Secret Service answers on the session bus, asked with short time-outs before the
// library is: its own calls wait for the bus's activation time-out when none comes up. A failure
// is remembered for a few seconds, so a command that reads several items fails once, quickly.
Result<void> service_reachable() {
    static std::mutex mutex;
    static std::chrono::steady_clock::time_point failed_at;
    static std::string failure;
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!failure.empty() && now - failed_at < std::chrono::seconds(10)) return fail(failure);
    auto found = find_service();
    if (found) {
        failure.clear();
        return {};
    }
    failure = found.error();
    failed_at = now;
    return fail(failure);
}

class LibsecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) const override {
        if (auto reachable = service_reachable(); !reachable) return fail(reachable.error());
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                                "account", account.c_str(), nullptr);
        if (error != nullptr) return fail(describe(error));
        if (value == nullptr) return std::optional<std::string>{};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string out(bytes, length);
        secret_value_unref(value);
        return std::optional<std::string>(std::move(out));
    }

    Result<void> write(const std::string& service, const std::string& account, std::string_view secret) const override {
        if (auto reachable = service_reachable(); !reachable) return fail(reachable.error());
        GError* error = nullptr;
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
        std::string label = "Pocavel (" + service + ")";
        gboolean ok = secret_password_storev_binary_sync(schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                         label.c_str(), value, nullptr, &error);
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        if (!ok || error != nullptr) return fail(describe(error));
        return {};
    }

    Result<void> erase(const std::string& service, const std::string& account) const override {
        if (auto reachable = service_reachable(); !reachable) return fail(reachable.error());
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                                   nullptr);
        if (error != nullptr) return fail(describe(error));
        return {};
    }
};

}  // namespace

const SecretStore& system_secret_store() {
    static const LibsecretStore store;
    return store;
}

}  // namespace pocavel::platform
