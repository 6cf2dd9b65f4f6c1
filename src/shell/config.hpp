#pragma once

#include <string>

#include "core/result.hpp"
#include "platform/services.hpp"

namespace pocavel::shell {

struct WindowConfig {
    std::string label;
    std::string page;  // a key of the embedded asset table, without the leading "/"
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// The application's identity and window, compiled in.
struct AppConfig {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::string description;
    WindowConfig window;
    std::string deep_link_scheme;
    std::string update_path;
};

// Builds the record; fails when a compiled-in value is unusable, which ends start-up.
Result<AppConfig> app_config();

// Settings of the deployment: compiled-in defaults, each overridable by a variable of `environment`
// read at every call (POCAVEL_SERVICE_URL, POCAVEL_API_KEY, POCAVEL_WEBSITE_ORIGIN, POCAVEL_UPDATE_PUBKEY,
// POCAVEL_CHAT_URL, POCAVEL_CHAT_MODEL, POCAVEL_CHAT_KEY).
struct Settings {
    std::string service_base_url;
    std::string public_api_key;  // the service's public (anonymous) key; not a secret
    std::string website_origin;
    std::string update_public_key;  // minisign public key: base64 of the key file, or the bare key line
    // An OpenAI-compatible chat-completions endpoint on the user's side (empty: the service's chat
    // proxy), the model it is asked for, and its bearer key (empty: none sent). Never compiled in.
    std::string chat_url;
    std::string chat_model;
    std::string chat_key;
};

Settings settings(const platform::Environment& environment = platform::process_environment());

// The scheme and origin the desktop window loads the embedded page from.
inline constexpr const char* kAppScheme = "pocavel-app";
inline constexpr const char* kAppOrigin = "pocavel-app://localhost";

// The page's content policy, sent as a response header with every embedded file.
std::string content_security_policy(const Settings& s);

}  // namespace pocavel::shell
