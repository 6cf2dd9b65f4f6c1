/*
 * Checks each request before handing it to the desktop opener: revealing a file, opening a link,
 * and opening the settings for full file access. A reveal is allowed only for a canonical path
 * below one of the layout's reveal roots. A link must use the http or https scheme. Each failure
 * returns a message with the opener's error text appended.
 */
#include "system/open.hpp"

#include "core/path.hpp"
#include "core/text.hpp"
#include "places/places.hpp"

namespace pocavel::system {

namespace {

bool within_reveal_roots(const std::string& canonical, const places::Call& call) {
    for (const auto& row : call.layout().places) {
        if (!row.reveal) continue;
        // Each root is built from the call's resolved folders; rows not marked reveal are skipped.
        const std::string root = call.resolve(row.at) + "/";
        if (path::starts_with_components(canonical, root)) return true;
        // The requested path is compared in canonical form, so the root must be too: a HOME
        // reached through a symbolic link would otherwise allow nothing below it.
        auto real_root = path::canonicalize(root);
        if (real_root && path::starts_with_components(canonical, *real_root)) return true;
    }
    return false;
}

}  // namespace

Result<void> open_in_finder(const std::string& path, const places::Call& call) {
    auto canonical = path::canonicalize(path);
    if (!canonical) return fail("パスの解決に失敗: " + canonical.error());
    // The check runs on the lossy UTF-8 form, which matches the text the roots are built from.
    // reveal still receives the raw canonical bytes.
    std::string shown = text::lossy_utf8(*canonical);
    if (!within_reveal_roots(shown, call)) return fail("許可されていないパスけん");
    auto started = call.services->opener->reveal(*canonical);
    if (!started) return fail("Finder を開けなかったばい: " + started.error());
    return {};
}

Result<void> open_url(const std::string& url, const platform::Services& os) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) return fail("許可されていないURLけん");
    auto started = os.opener->open_link(url);
    if (!started) return fail("URLを開けなかったばい: " + started.error());
    return {};
}

Result<void> open_system_preferences(const platform::Services& os) {
    auto started = os.opener->open_full_disk_access_settings();
    if (!started) return fail("システム設定を開けなかったばい: " + started.error());
    return {};
}

}  // namespace pocavel::system
