#include "storage/disk.hpp"

#include "core/env.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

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

Result<types::DiskInfo> get_disk_info() {
    auto home = env::home();
    if (!home) return fail(home.error());
    auto out = process::run("df", {"-k", *home});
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
struct CategoryRule {
    const char* first;
    const char* second;  // may be null
    Label label;
};

// The first rule whose text occurs anywhere in the lowered path wins; order matters.
constexpr CategoryRule kCategoryRules[] = {
    {"/caches/google/chrome", "/caches/com.apple.safari",
     {"Browser Cache", "ブラウザキャッシュ", "브라우저 캐시", "瀏覽器快取"}},
    {"/caches/company.thebrowser", nullptr, {"Browser Cache", "ブラウザキャッシュ", "브라우저 캐시", "瀏覽器快取"}},
    {"/caches/com.tinyspeck.slackmacgap", "/caches/notion", {"Messaging Apps", "チャットアプリ", "메신저 앱", "通訊軟體"}},
    {"/library/logs", nullptr, {"System Logs", "システムログ", "시스템 로그", "系統日誌"}},
    {"/developer/xcode", "/developer/coresimulator", {"App Development", "アプリ開発", "앱 개발", "應用程式開發"}},
    {"/.npm", "/caches/pip", {"Developer Tools", "プログラム関連", "개발 도구", "開發工具"}},
    {"/adobe/", nullptr, {"Adobe", "Adobe", "Adobe", "Adobe"}},
    {"/downloads", nullptr, {"Downloads", "ダウンロード", "다운로드", "下載項目"}},
    {"/.trash", nullptr, {"Trash", "ゴミ箱", "휴지통", "垃圾桶"}},
    {"/mobilesync/backup", nullptr, {"iOS Backup", "iOS バックアップ", "iOS 백업", "iOS 備份"}},
    {"/applications/", nullptr, {"Applications", "アプリ", "응용 프로그램", "應用程式"}},
    {"/library/caches/", nullptr, {"Cache", "キャッシュ", "캐시", "快取"}},
    {"/library/application support/", nullptr, {"App Data", "アプリデータ", "앱 데이터", "應用程式資料"}},
    {"/library/preferences/", nullptr, {"Preferences", "設定ファイル", "환경설정", "偏好設定"}},
    {"/library/launchagents/", nullptr, {"Launch Agents", "常駐プロセス", "시작 에이전트", "啟動代理"}},
    {"/library/saved application state/", nullptr, {"Saved State", "保存済み状態", "저장된 상태", "已儲存狀態"}},
    {"/library/containers/", "/library/group containers/", {"Containers", "コンテナ", "컨테이너", "容器"}},
};
constexpr Label kOther{"Other", "その他", "기타", "其他"};
}  // namespace

std::string detect_category(std::string_view path, Lang lang) {
    std::string lowered = text::to_lower(path);
    for (const auto& rule : kCategoryRules) {
        if (text::contains(lowered, rule.first) || (rule.second && text::contains(lowered, rule.second))) {
            return rule.label.in(lang);
        }
    }
    return kOther.in(lang);
}

}  // namespace pocavel::storage
