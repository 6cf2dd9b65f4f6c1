#include <libsecret/secret.h>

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

class LibsecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) const override {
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
