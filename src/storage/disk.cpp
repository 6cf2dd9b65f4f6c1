#include "storage/disk.hpp"

#include <array>

#include "core/env.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "storage/group_labels.hpp"

namespace pocavel::storage {

namespace {
std::uint64_t blocks_to_bytes(const std::string& field) {
    unsigned long long blocks = 0;
    if (!text::parse_u64(field, blocks)) return 0;
    // Saturate rather than wrap on absurd block counts.
    if (blocks > UINT64_MAX / 1024) return UINT64_MAX;
    return blocks * 1024;
}
}  // namespace

Result<types::DiskInfo> parse_df_output(std::string_view output) {
    auto lines = text::split_lines(output);
    if (lines.size() < 2) return fail("Failed to parse df output");
    auto fields = text::split_whitespace(lines[1]);
    if (fields.size() < 4) return fail("Unexpected df output format");
    types::DiskInfo info;
    info.total_bytes = blocks_to_bytes(fields[1]);
    info.free_bytes = blocks_to_bytes(fields[3]);
    info.used_bytes = info.free_bytes > info.total_bytes ? 0 : info.total_bytes - info.free_bytes;
    return info;
}

Result<types::DiskInfo> get_disk_info(const platform::Services& os) {
    auto home = env::home();
    if (!home) return fail(home.error());
    auto out = os.processes->run("df", {"-k", *home});
    if (!out) return fail(out.error());
    return parse_df_output(out->stdout_text);
}

Result<types::StorageBreakdown> get_storage_breakdown() {
    auto info = get_disk_info();
    if (!info) return fail(info.error());
    return types::StorageBreakdown{
        .total_bytes = info->total_bytes,
        .free_bytes = info->free_bytes,
        .categories = {{.name = "used", .size_bytes = info->used_bytes, .color = "#7652df"}},
    };
}

namespace {
// A rule matches when any of its texts occurs in the lowered path (unused slots are null).
struct CategoryRule {
    std::array<const char*, 3> needles;
    Label label;
};

// The first rule whose text occurs anywhere in the lowered path wins; order matters.
constexpr CategoryRule kCategoryRules[] = {
    {{"/caches/google/chrome", "/caches/com.apple.safari", "/caches/company.thebrowser"}, labels::kBrowserCache},
    {{"/caches/com.tinyspeck.slackmacgap", "/caches/notion"}, labels::kMessagingApps},
    {{"/library/logs"}, labels::kSystemLogs},
    {{"/developer/xcode", "/developer/coresimulator"}, labels::kAppDevelopment},
    {{"/.npm", "/caches/pip"}, labels::kDeveloperTools},
    {{"/adobe/"}, labels::kAdobe},
    {{"/downloads"}, labels::kDownloads},
    {{"/.trash"}, labels::kTrash},
    {{"/mobilesync/backup"}, labels::kIosBackup},
    {{"/applications/"}, {"Applications", "アプリ", "응용 프로그램", "應用程式"}},
    {{"/library/caches/"}, {"Cache", "キャッシュ", "캐시", "快取"}},
    {{"/library/application support/"}, {"App Data", "アプリデータ", "앱 데이터", "應用程式資料"}},
    {{"/library/preferences/"}, {"Preferences", "設定ファイル", "환경설정", "偏好設定"}},
    {{"/library/launchagents/"}, {"Launch Agents", "常駐プロセス", "시작 에이전트", "啟動代理"}},
    {{"/library/saved application state/"}, {"Saved State", "保存済み状態", "저장된 상태", "已儲存狀態"}},
    {{"/library/containers/", "/library/group containers/"}, {"Containers", "コンテナ", "컨테이너", "容器"}},
};
constexpr Label kOther{"Other", "その他", "기타", "其他"};
}  // namespace

std::string detect_category(std::string_view path, Lang lang) {
    std::string lowered = text::to_lower(path);
    for (const auto& rule : kCategoryRules) {
        for (const char* needle : rule.needles) {
            if (needle != nullptr && text::contains(lowered, needle)) return rule.label.in(lang);
        }
    }
    return kOther.in(lang);
}

}  // namespace pocavel::storage
