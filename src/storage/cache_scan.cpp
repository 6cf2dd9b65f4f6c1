#include "storage/cache_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/env.hpp"
#include "core/lang.hpp"
#include "core/path.hpp"
#include "storage/group_labels.hpp"
#include "storage/sizing.hpp"

namespace pocavel::storage {

namespace {

using namespace labels;

struct CacheLocation {
    const Label& category;
    const char* suffix;
    Label description;
    const char* safety;
};

constexpr std::size_t kDefaultRows = 11;

const std::array<CacheLocation, 14> kLocations{{
    {kBrowserCache, "Library/Caches/Google/Chrome",
     {"Chrome temporary data. Passwords and bookmarks won't be deleted",
      "Chrome の一時データ。パスワードやブックマークは消えんよ", "Chrome 임시 데이터. 비밀번호나 북마크는 안 지워져",
      "Chrome 暫存資料。密碼和書籤不會被刪掉喔"},
     "safe"},
    {kBrowserCache, "Library/Caches/com.apple.Safari",
     {"Safari temporary data. Passwords are kept safe", "Safari の一時データ。パスワードは残るけん安心して",
      "Safari 임시 데이터. 비밀번호는 남으니까 안심해", "Safari 暫存資料。密碼會保留，放心啦"},
     "safe"},
    {kBrowserCache, "Library/Caches/company.thebrowser.Browser",
     {"Arc temporary data. Passwords won't be deleted", "Arc の一時データ。パスワードは消えんよ",
      "Arc 임시 데이터. 비밀번호는 안 지워져", "Arc 暫存資料。密碼不會被刪掉喔"},
     "safe"},
    {kMessagingApps, "Library/Caches/com.tinyspeck.slackmacgap",
     {"Slack temporary data. Chat history stays on the server", "Slack の一時データ。チャット履歴はサーバーに残るよ",
      "Slack 임시 데이터. 채팅 기록은 서버에 남아", "Slack 暫存資料。聊天記錄還在伺服器上喔"},
     "safe"},
    {kMessagingApps, "Library/Caches/notion.id",
     {"Notion temporary data. Notes stay in the cloud", "Notion の一時データ。ノートはクラウドに残るよ",
      "Notion 임시 데이터. 노트는 클라우드에 남아", "Notion 暫存資料。筆記還在雲端上喔"},
     "safe"},
    {kSystemLogs, "Library/Logs",
     {"Diagnostic logs. Review whether they are still needed", "不具合の調査に使う動作記録。必要性を確認してください",
      "문제 진단용 기록입니다. 필요한지 먼저 확인하세요", "用於問題診斷的紀錄。請先確認是否需要保留"},
     "confirm"},
    {kAppDevelopment, "Library/Developer/Xcode/DerivedData",
     {"App development temp files. Safe to delete if you don't develop",
      "アプリ開発の一時ファイル。開発しないなら消してOK", "앱 개발 임시 파일. 개발 안 하면 지워도 돼",
      "App 開發暫存檔。不開發的話刪掉沒問題"},
     "safe"},
    {kAppDevelopment, "Library/Developer/CoreSimulator",
     {"Includes simulator devices and app data. Review in Xcode",
      "シミュレーターの端末・アプリデータを含みます。Xcodeで確認してください",
      "시뮬레이터 기기와 앱 데이터가 포함됩니다. Xcode에서 확인하세요", "包含模擬裝置與 App 資料。請在 Xcode 中確認"},
     "confirm"},
    {kDeveloperTools, ".npm/_cacache",
     {"JavaScript temp data. Safe to delete if you don't develop", "JavaScript の一時データ。開発しないなら消してOK",
      "JavaScript 임시 데이터. 개발 안 하면 지워도 돼", "JavaScript 暫存資料。不開發的話刪掉沒問題"},
     "safe"},
    {kDeveloperTools, "Library/Caches/pip",
     {"Python temp data. Safe to delete if you don't develop", "Python の一時データ。開発しないなら消してOK",
      "Python 임시 데이터. 개발 안 하면 지워도 돼", "Python 暫存資料。不開發的話刪掉沒問題"},
     "safe"},
    {kAdobe, "Library/Application Support/Adobe/Common/Media Cache Files",
     {"Adobe app temp data. Won't affect your projects", "Adobe アプリの一時データ。作品には影響なし",
      "Adobe 앱 임시 데이터. 작품에 영향 없어", "Adobe App 暫存資料。不會影響你的作品"},
     "safe"},
    {kDownloads, "Downloads",
     {"May contain old installers and zip files", "古いインストーラーや zip があるかも",
      "오래된 설치 파일이나 zip이 있을 수 있어", "可能有舊的安裝檔和 zip 檔案"},
     "confirm"},
    {kTrash, ".Trash",
     {"Check contents before emptying", "中身を確認してから空にしよう", "내용 확인하고 비우는 게 좋아",
      "清空前先確認裡面的內容喔"},
     "confirm"},
    {kIosBackup, "Library/Application Support/MobileSync/Backup",
     {"Full iPhone backup. May contain important data", "iPhone の丸ごとバックアップ。大事なデータかも",
      "iPhone 전체 백업. 중요한 데이터일 수 있어", "iPhone 完整備份。可能是重要資料"},
     "danger"},
}};

constexpr const char* kUnreadableDescription = "読み取り不可・容量不明 / Could not read; size unknown";

// Only a definite "not there" skips a place; when the question itself fails (no permission on a
// parent, for instance) the place is measured anyway, so it shows up as unreadable.
bool may_exist(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace

Result<std::vector<types::ScanResult>> scan_caches(const std::optional<std::string>& lang,
                                                   const std::optional<bool>& include_user_files) {
    auto home = env::home();
    if (!home) return fail(home.error());
    Lang language = select_lang(lang);
    std::size_t rows = include_user_files.value_or(false) ? kLocations.size() : kDefaultRows;

    std::vector<const CacheLocation*> present;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < rows; ++i) {
        std::string path = *home + "/" + kLocations[i].suffix;
        if (!may_exist(path)) continue;
        present.push_back(&kLocations[i]);
        paths.push_back(std::move(path));
    }

    auto sizes = get_dir_sizes(paths);

    std::vector<types::ScanResult> results;
    for (std::size_t i = 0; i < present.size(); ++i) {
        const CacheLocation& row = *present[i];
        if (!sizes[i]) {
            results.push_back({row.category.in(language), paths[i], 0, kUnreadableDescription, "danger"});
        } else if (*sizes[i] > 0) {
            results.push_back({row.category.in(language), paths[i], *sizes[i], row.description.in(language), row.safety});
        }
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const types::ScanResult& a, const types::ScanResult& b) { return a.size_bytes > b.size_bytes; });
    return results;
}

}  // namespace pocavel::storage
