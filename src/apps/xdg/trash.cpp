#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "apps/trash_app.hpp"
#include "apps/xdg/catalog.hpp"
#include "apps/xdg/installed.hpp"
#include "apps/xdg/removal.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "storage/delete.hpp"

namespace pocavel::apps::xdg {

namespace {

constexpr const char* kPackaged =
    "パッケージ管理で入れたアプリはゴミ箱に入れられんばい。このコマンドで削除してね / "
    "Installed by a package manager; remove it with: ";
constexpr const char* kPackagedNoCommand =
    "パッケージ管理で入れたアプリはゴミ箱に入れられんばい。名前が正しくないけん、削除コマンドは出せんよ / "
    "Installed by a package manager; no command to remove it is offered, since this is not a valid ";
constexpr const char* kNotMovable =
    "安全のため、ホームフォルダの AppImage と自分のデスクトップエントリだけ削除できるよ / "
    "Only AppImages and your own desktop entries in your home folder can be moved to the Trash";

// The user's own desktop entries and icons lie in folders the place rules guard for the whole
// desktop, so the move vouches for them; only where their resolved path lies in those folders of
// the home, so that no link carries the vouch to a file elsewhere.
bool own_desktop_file(const std::string& canonical, const places::Call& call) {
    static constexpr std::string_view kFolders[] = {"applications", "icons", "pixmaps"};
    if (!path::starts_with_components(canonical, call.homes.home_or_empty())) return false;
    return std::ranges::any_of(kFolders, [&](std::string_view folder) {
        return path::starts_with_components(canonical, call.resolve({places::Base::xdg_data, folder}));
    });
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && text::to_lower(s.substr(s.size() - suffix.size())) == text::to_lower(suffix);
}

}  // namespace

Result<std::string> DesktopCatalog::move_to_trash(const std::string& path, const std::string& canonical) const {
    if (!call_.home()) return fail(call_.home().error());
    // Every folder below the home is compared with resolved paths, so the home is resolved too.
    places::Call call = call_;
    const std::string home = path::canonicalize(*call_.home()).value_or(*call_.home());
    call.homes.home = home;
    const std::string shown = text::lossy_utf8(canonical);
    if (auto removal = owning_removal(canonical, call)) {
        if (removal->command) return fail(kPackaged + *removal->command);
        return fail(kPackagedNoCommand + std::string(removal->kind) + ": " + text::shell_quote(text::lossy_utf8(removal->name)));
    }

    const auto& layout = call.layout();
    const std::string name = path::file_name(canonical);
    const bool in_home = path::starts_with_components(canonical, home) && canonical != home;
    const std::string trash = call.resolve({places::Base::xdg_data, "Trash"});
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
        for (auto& extra : user_files_of(canonical, call)) {
            auto resolved = path::canonicalize(extra);
            if (!resolved || !collected.insert(*resolved).second || *resolved == canonical) continue;
            if (own_desktop_file(*resolved, call)) vouched.insert(*resolved);
            paths.push_back(std::move(extra));
        }
    } else {
        const std::string entries = call.resolve({places::Base::xdg_data, "applications"});
        if (!name.ends_with(".desktop") || !path::starts_with_components(canonical, entries)) return fail(kNotMovable);
    }
    return moved_or_why(storage::delete_items_vouched(paths, vouched, call_), shown);
}

}  // namespace pocavel::apps::xdg
