#include "shell/config.hpp"

#include <string_view>


namespace pocavel::shell {

namespace {

// Deployment defaults. Builds for another deployment change these or set the variables at run time.
constexpr const char* kDefaultServiceBaseUrl = "https://pocavel.supabase.co";
constexpr const char* kDefaultPublicApiKey = "";
constexpr const char* kDefaultWebsiteOrigin = "https://pocavel.app";
constexpr const char* kDefaultUpdatePublicKey = "";
constexpr const char* kDefaultChatModel = "deepseek-chat";

std::string setting(const platform::Environment& environment, const char* name, const char* fallback) {
    auto v = environment.var(name);
    return v && !v->empty() ? *v : std::string(fallback);
}

// scheme "://" host [":" port], nothing else: a setting must never be able to add a directive.
bool is_plain_origin(std::string_view s) {
    auto sep = s.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    for (char c : s.substr(0, sep)) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    std::string_view rest = s.substr(sep + 3);
    if (rest.empty()) return false;
    for (char c : rest) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

// The origin part of a URL that may carry a path ("https://x.example/base" gives "https://x.example").
std::string origin_of(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    auto slash = url.find('/', sep + 3);
    return std::string(url.substr(0, slash));
}

}  // namespace

Result<AppConfig> app_config() {
    AppConfig c;
    c.identifier = "com.pocavel.app";
    c.product_name = "Pocavel";
    c.version = POCAVEL_VERSION;
    c.description = "Pocavel - disk cleanup assistant";
    c.window = WindowConfig{"main", "index.html", "Pocavel", 600, 850, 420, 600};
    c.deep_link_scheme = "pocavel";
    c.update_path = "/updates/latest.json";
    if (c.window.min_width > c.window.width || c.window.min_height > c.window.height || c.window.label.empty() ||
        c.version.empty()) {
        return fail("invalid application configuration");
    }
    return c;
}

Settings settings(const platform::Environment& environment) {
    auto setting = [&](const char* name, const char* fallback) { return shell::setting(environment, name, fallback); };
    Settings s;
    s.service_base_url = setting("POCAVEL_SERVICE_URL", kDefaultServiceBaseUrl);
    s.public_api_key = setting("POCAVEL_API_KEY", kDefaultPublicApiKey);
    s.website_origin = setting("POCAVEL_WEBSITE_ORIGIN", kDefaultWebsiteOrigin);
    while (s.website_origin.ends_with('/')) s.website_origin.pop_back();
    s.update_public_key = setting("POCAVEL_UPDATE_PUBKEY", kDefaultUpdatePublicKey);
    while (s.service_base_url.ends_with('/')) s.service_base_url.pop_back();
    s.chat_url = setting("POCAVEL_CHAT_URL", "");
    s.chat_model = setting("POCAVEL_CHAT_MODEL", kDefaultChatModel);
    s.chat_key = setting("POCAVEL_CHAT_KEY", "");
    return s;
}

std::string content_security_policy(const Settings& s) {
    std::string remote;
    for (const std::string& origin : {origin_of(s.service_base_url), origin_of(s.website_origin)}) {
        if (is_plain_origin(origin)) remote += " " + origin;
    }
    // Both bridges are same-origin (the desktop one is not a network request at all), so 'self'
    // covers browser mode; the app scheme is named for pages that reach it from a sub-frame.
    return std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; ") +
           "connect-src 'self' " + kAppOrigin + remote + "; img-src 'self' " + kAppOrigin;
}

}  // namespace pocavel::shell
