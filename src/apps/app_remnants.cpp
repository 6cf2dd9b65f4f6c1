#include "apps/app_remnants.hpp"

#include "apps/bundle_info.hpp"
#include "core/env.hpp"
#include "core/lang.hpp"
#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"
#include "storage/sizing.hpp"

namespace pocavel::apps {

namespace {

struct LibraryPlace {
    const char* folder;  // below HOME
    const char* key;
    Label label;
};

constexpr LibraryPlace kLibraryPlaces[] = {
    {"/Library/Application Support", "Application Support", {"App Data", "アプリデータ", "앱 데이터", "應用程式資料"}},
    {"/Library/Caches", "Caches", {"Cache", "キャッシュ", "캐시", "快取"}},
    {"/Library/Preferences", "Preferences", {"Preferences", "設定ファイル", "환경설정", "偏好設定"}},
    {"/Library/LaunchAgents", "LaunchAgents", {"Launch Agents", "常駐プロセス", "시작 에이전트", "啟動代理"}},
    {"/Library/Logs", "Logs", {"Logs", "ログ", "로그", "日誌"}},
    {"/Library/Saved Application State", "Saved Application State",
     {"Saved State", "保存済み状態", "저장된 상태", "已儲存狀態"}},
    {"/Library/Containers", "Containers", {"Containers", "コンテナ", "컨테이너", "容器"}},
    {"/Library/Group Containers", "Group Containers", {"Group Containers", "グループコンテナ", "그룹 컨테이너", "群組容器"}},
};

struct SystemPlace {
    const char* folder;  // below the system root
    Label label;
};

constexpr SystemPlace kSystemPlaces[] = {
    {"/Library/LaunchDaemons",
     {"System Daemons (sudo required)", "システム常駐（要sudo）", "시스템 데몬 (sudo 필요)", "系統常駐程式（需要 sudo）"}},
    {"/Library/PrivilegedHelperTools",
     {"System Helpers (sudo required)", "システムヘルパー（要sudo）", "시스템 헬퍼 (sudo 필요)", "系統輔助工具（需要 sudo）"}},
};

constexpr Label kBundleLabel{"App Bundle", "アプリ本体", "앱 본체", "應用程式本體"};

// Sizes of single paths, measured several at once, in input order.
std::vector<std::uint64_t> sizes_of(const std::vector<std::string>& paths) {
    std::vector<std::uint64_t> sizes(paths.size(), 0);
    storage::parallel_for(paths.size(), storage::kSizingParallelism,
                          [&](std::size_t i) { sizes[i] = storage::path_sizes({paths[i]}); });
    return sizes;
}

}  // namespace

Result<std::string> normalize_app_query(const std::string& query) {
    std::string name = text::to_lower(text::strip_suffix_repeatedly(text::trim(text::lossy_utf8(query)), ".app"));
    if (text::char_count(name) < 2) return fail("アプリ名を2文字以上で指定してください / Enter a complete app name");
    return name;
}

bool matches_terms(const std::string& file_name, const std::vector<std::string>& terms) {
    const std::string name = text::to_lower(file_name);
    for (const auto& term : terms) {
        if (name == term || name == term + ".plist") return true;
        if (name.size() > term.size() && name.starts_with(term) && name[term.size()] == '.') return true;
    }
    return false;
}

Result<types::AppScanResult> scan_app_remnants(const std::string& query, const std::optional<std::string>& lang) {
    auto home = env::home();
    if (!home) return fail(home.error());
    auto search_name = normalize_app_query(query);
    if (!search_name) return fail(search_name.error());
    const Lang language = select_lang(lang);

    types::AppScanResult result;
    result.app_name = text::lossy_utf8(query);

    // The bundle, found by name in /Applications only.
    const std::string apps_dir = system_path("/Applications");
    std::vector<std::string> bundles;
    if (auto names = path::list_dir(apps_dir)) {
        for (const auto& name : *names) {
            const std::string shown = text::lossy_utf8(name);
            if (is_bundle_name(shown) && text::to_lower(app_name_of(shown)) == *search_name) {
                bundles.push_back(path::join(apps_dir, name));
            }
        }
    }
    auto bundle_sizes = storage::get_dir_sizes(bundles);
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        if (auto id = PropertyList::load(info_plist_of(bundles[i])).string("CFBundleIdentifier")) result.bundle_id = id;
        result.remnants.push_back({kBundleLabel.in(language), text::lossy_utf8(bundles[i]),
                                   bundle_sizes[i].value_or(0), false, text::lossy_utf8(path::file_name(bundles[i]))});
    }

    std::vector<std::string> terms{*search_name};
    if (result.bundle_id) terms.push_back(text::to_lower(*result.bundle_id));

    // Library places: every matching entry, sized.
    std::vector<std::string> found;
    const std::size_t first_library = result.remnants.size();
    for (const auto& place : kLibraryPlaces) {
        const std::string folder = *home + place.folder;
        auto names = path::list_dir(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            const std::string shown = text::lossy_utf8(name);
            if (!matches_terms(shown, terms)) continue;
            found.push_back(path::join(folder, name));
            result.remnants.push_back({place.label.in(language), text::lossy_utf8(found.back()), 0, false,
                                       std::string(place.key) + "/" + shown});
        }
    }
    auto sizes = sizes_of(found);
    for (std::size_t i = 0; i < sizes.size(); ++i) result.remnants[first_library + i].size_bytes = sizes[i];

    // System places: listed for the user to know about, never sized.
    for (const auto& place : kSystemPlaces) {
        const std::string folder = system_path(place.folder);
        auto names = path::list_dir(folder);
        if (!names) continue;
        for (const auto& name : *names) {
            const std::string shown = text::lossy_utf8(name);
            if (!matches_terms(shown, terms)) continue;
            result.remnants.push_back(
                {place.label.in(language), text::lossy_utf8(path::join(folder, name)), 0, true, shown});
        }
    }

    for (const auto& r : result.remnants) result.total_size += r.size_bytes;
    return result;
}

}  // namespace pocavel::apps
