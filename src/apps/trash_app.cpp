#include "apps/trash_app.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/env.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/apps/installed.hpp"
#include "platform/files.hpp"
#include "places/places.hpp"
#include "storage/delete.hpp"

namespace pocavel::apps {

namespace {

// The layout's applications folder with a slash, taken literally: if the folder were a link to
// somewhere else, the bundles there would still lie outside it.
Result<std::string> applications_prefix(const places::Layout& layout) {
    auto folder = places::locate(layout.applications);
    if (!folder) return fail(folder.error());
    return text::lossy_utf8(*folder) + "/";
}

constexpr const char* kPackaged =
    "パッケージ管理で入れたアプリはゴミ箱に入れられんばい。このコマンドで削除してね / "
    "Installed by a package manager; remove it with: ";
constexpr const char* kPackagedNoCommand =
    "パッケージ管理で入れたアプリはゴミ箱に入れられんばい。名前が正しくないけん、削除コマンドは出せんよ / "
    "Installed by a package manager; no command to remove it is offered, since this is not a valid ";
constexpr const char* kNotMovable =
    "安全のため、ホームフォルダの AppImage と自分のデスクトップエントリだけ削除できるよ / "
    "Only AppImages and your own desktop entries in your home folder can be moved to the Trash";

Result<std::string> outcome(const Result<std::vector<types::DeleteResult>>& results, const std::string& shown) {
    if (!results) return fail(results.error());
    if (results->empty()) return fail("Move failed");
    const auto& first = results->front();
    if (first.success) return shown;
    return fail(first.error.value_or("Move failed"));
}

// The user's own desktop entries and icons lie in folders the place rules guard for the whole
// desktop, so the move vouches for them; only where their resolved path lies in those folders of
// the home, so that no link carries the vouch to a file elsewhere.
bool own_desktop_file(const std::string& canonical, const std::string& home) {
    namespace places = places;
    static constexpr std::string_view kFolders[] = {"applications", "icons", "pixmaps"};
    if (!path::starts_with_components(canonical, home)) return false;
    return std::ranges::any_of(kFolders, [&](std::string_view folder) {
        return path::starts_with_components(canonical, places::resolve({places::Base::xdg_data, folder}, home));
    });
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && text::to_lower(s.substr(s.size() - suffix.size())) == text::to_lower(suffix);
}

// On a freedesktop.org system only what the user owns and can put back goes: an AppImage in the
// home folder (with the user's entries that start it and their icons) or one of the user's own
// desktop entries. What a package manager installed is refused with the command that removes it.
Result<std::string> trash_desktop_app(const std::string& path, const std::string& canonical,
                                      const platform::Services& os) {
    namespace pa = platform::apps;
    namespace places = places;
    auto home_found = env::home();
    if (!home_found) return fail(home_found.error());
    const std::string home = path::canonicalize(*home_found).value_or(*home_found);
    const std::string shown = text::lossy_utf8(canonical);
    if (auto removal = pa::owning_removal(canonical, home)) {
        if (removal->command) return fail(kPackaged + *removal->command);
        return fail(kPackagedNoCommand + std::string(removal->kind) + ": " + text::shell_quote(text::lossy_utf8(removal->name)));
    }

    const auto& layout = places::current_layout();
    const std::string name = path::file_name(canonical);
    const bool in_home = path::starts_with_components(canonical, home) && canonical != home;
    const std::string trash = places::resolve({places::Base::xdg_data, "Trash"}, home);
    if (!in_home || path::starts_with_components(canonical, path::canonicalize(trash).value_or(trash)) ||
        text::to_lower(name) == text::to_lower(layout.own_bundle) ||
        text::to_lower(name) == text::to_lower(path::file_name(layout.launch_agent.path))) {
        return fail(kNotMovable);
    }
    auto info = platform::link_info(canonical);
    if (!info || !info->is_regular()) return fail(kNotMovable);

    std::vector<std::string> paths{path};
    std::set<std::string> vouched{canonical};
    if (ends_with_nocase(name, "." + std::string(layout.bundle_extension))) {
        // Each goes as found, so the deletion rules check it like any other item: a link on the way
        // is refused, and only what lies in the user's own desktop folders is vouched for.
        std::set<std::string> collected;
        for (auto& extra : pa::user_files_of(canonical, home)) {
            auto resolved = path::canonicalize(extra);
            if (!resolved || !collected.insert(*resolved).second || *resolved == canonical) continue;
            if (own_desktop_file(*resolved, home)) vouched.insert(*resolved);
            paths.push_back(std::move(extra));
        }
    } else {
        const std::string entries = places::resolve({places::Base::xdg_data, "applications"}, home);
        if (!name.ends_with(".desktop") || !path::starts_with_components(canonical, entries)) return fail(kNotMovable);
    }
    return outcome(storage::delete_items_vouched(paths, vouched, os), shown);
}

}  // namespace

Result<std::string> trash_app(const std::string& path, const platform::Services& os) {
    // The system would read the path only up to a NUL byte and resolve some other item.
    if (path.find('\0') != std::string::npos) return fail("パスの解決に失敗: " + path::error_text(EINVAL));
    auto canonical = path::canonicalize(path);
    if (!canonical) return fail("パスの解決に失敗: " + canonical.error());

    const std::string shown = text::lossy_utf8(*canonical);
    const auto& layout = places::current_layout();
    if (layout.catalog == places::AppCatalog::desktop_entries) return trash_desktop_app(path, *canonical, os);
    auto prefix = applications_prefix(layout);
    if (!prefix) return fail(prefix.error());
    const std::string bundle_suffix = "." + std::string(layout.bundle_extension);
    if (shown.size() <= prefix->size() - 1 || !shown.starts_with(*prefix) || !shown.ends_with(bundle_suffix)) {
        return fail("安全のため /Applications 配下の .app のみ削除可能です");
    }

    // The caller's own spelling goes on, so the deletion rules see any link in it and the log
    // records what was asked for.
    return outcome(storage::delete_items(std::vector<std::string>{path}, std::nullopt, os), shown);
}

}  // namespace pocavel::apps
