/*
 * Describes where things sit on macOS: shared Locations for the Library folders and others feed a
 * table of Places, each with a label, lowercase path needles, scan mode, safety level,
 * four-language descriptions and list, reveal, clean or protect flags. Further tables give the
 * folders an uninstalled app leaves data in, related folders, installed-app folders, system-data
 * name prefixes and deep cache folder names. All of them are gathered into one constexpr Layout,
 * which macos() returns by reference.
 */
#include <array>

#include "places/places.hpp"

// The macOS home folder: ~/Library and its sub-folders, ~/.npm, ~/Downloads, ~/.Trash, /Applications.
namespace pocavel::places {

namespace {

// Shared-data folders hold the system's own per-application data under names like this.
constexpr std::string_view kSystemData = "com.apple.";

// Named once because the same folders appear in the place table, the remnant and related lists and
// the Layout itself.
constexpr Location kCaches{Base::home, "Library/Caches"};
// Used by the logs row of the place table, the remnant list and the related list.
constexpr Location kLogs{Base::home, "Library/Logs"};
// Only the catch-all row of the place table uses this, with list and clean set but no label or
// needles.
constexpr Location kDeveloper{Base::home, "Library/Developer"};
// The app-data row of the place table, the first remnant place and Layout.app_data all use this
// folder.
constexpr Location kAppSupport{Base::home, "Library/Application Support"};
// A clean-only place that leaves system-data names alone through kSystemData, and also a remnant
// place and a related place.
constexpr Location kPreferences{Base::home, "Library/Preferences"};
constexpr Location kLaunchAgents{Base::home, "Library/LaunchAgents"};
constexpr Location kSavedState{Base::home, "Library/Saved Application State"};
// Besides its place and remnant rows, this is Layout.containers, under which container_caches
// names each container's cache folder.
constexpr Location kContainers{Base::home, "Library/Containers"};
constexpr Location kGroupContainers{Base::home, "Library/Group Containers"};
// Its place row is limited by only_below to the _cacache folder inside it.
constexpr Location kNpm{Base::home, ".npm"};
constexpr Location kDownloads{Base::home, "Downloads"};
constexpr Location kTrash{Base::home, ".Trash"};
// System-based, unlike the home-based rows above; the place table also has a separate absolute
// /Applications row.
constexpr Location kApplications{Base::system, "/Applications"};

// Category order first: the cache scan's rows (their needles are narrower than the Library
// folders' below), then the wider folders; rows without needles last. The cleaning roots are
// disjoint, so the order they are tried in changes nothing.
constexpr Place kPlaces[] = {
    {.at = {Base::home, "Library/Caches/Google/Chrome"},
     .label = &labels::kBrowserCache,
     .needles = {"/caches/google/chrome"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = descriptions::kChromeData},
    {.at = {Base::home, "Library/Caches/com.apple.Safari"},
     .label = &labels::kBrowserCache,
     .needles = {"/caches/com.apple.safari"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Safari temporary data. Passwords are kept safe", "Safari の一時データ。パスワードは残るけん安心して",
                     "Safari 임시 데이터. 비밀번호는 남으니까 안심해", "Safari 暫存資料。密碼會保留，放心啦"}},
    {.at = {Base::home, "Library/Caches/company.thebrowser.Browser"},
     .label = &labels::kBrowserCache,
     .needles = {"/caches/company.thebrowser"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Arc temporary data. Passwords won't be deleted", "Arc の一時データ。パスワードは消えんよ",
                     "Arc 임시 데이터. 비밀번호는 안 지워져", "Arc 暫存資料。密碼不會被刪掉喔"}},
    {.at = {Base::home, "Library/Caches/com.tinyspeck.slackmacgap"},
     .label = &labels::kMessagingApps,
     .needles = {"/caches/com.tinyspeck.slackmacgap"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Slack temporary data. Chat history stays on the server",
                     "Slack の一時データ。チャット履歴はサーバーに残るよ", "Slack 임시 데이터. 채팅 기록은 서버에 남아",
                     "Slack 暫存資料。聊天記錄還在伺服器上喔"}},
    {.at = {Base::home, "Library/Caches/notion.id"},
     .label = &labels::kMessagingApps,
     .needles = {"/caches/notion"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Notion temporary data. Notes stay in the cloud", "Notion の一時データ。ノートはクラウドに残るよ",
                     "Notion 임시 데이터. 노트는 클라우드에 남아", "Notion 暫存資料。筆記還在雲端上喔"}},
    {.at = kLogs,
     .label = &labels::kSystemLogs,
     .needles = {"/library/logs"},
     .scan = Scan::by_default,
     .safety = "confirm",
     .description = {"Diagnostic logs. Review whether they are still needed",
                     "不具合の調査に使う動作記録。必要性を確認してください",
                     "문제 진단용 기록입니다. 필요한지 먼저 확인하세요", "用於問題診斷的紀錄。請先確認是否需要保留"},
     .list = true,
     .clean = true},
    {.at = {Base::home, "Library/Developer/Xcode/DerivedData"},
     .label = &labels::kAppDevelopment,
     .needles = {"/developer/xcode"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"App development temp files. Safe to delete if you don't develop",
                     "アプリ開発の一時ファイル。開発しないなら消してOK", "앱 개발 임시 파일. 개발 안 하면 지워도 돼",
                     "App 開發暫存檔。不開發的話刪掉沒問題"}},
    {.at = {Base::home, "Library/Developer/CoreSimulator"},
     .label = &labels::kAppDevelopment,
     .needles = {"/developer/coresimulator"},
     .scan = Scan::by_default,
     .safety = "confirm",
     .description = {"Includes simulator devices and app data. Review in Xcode",
                     "シミュレーターの端末・アプリデータを含みます。Xcodeで確認してください",
                     "시뮬레이터 기기와 앱 데이터가 포함됩니다. Xcode에서 확인하세요",
                     "包含模擬裝置與 App 資料。請在 Xcode 中確認"},
     .protect = true},
    {.at = {Base::home, ".npm/_cacache"},
     .label = &labels::kDeveloperTools,
     .needles = {"/.npm"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = descriptions::kJavaScriptData},
    {.at = {Base::home, "Library/Caches/pip"},
     .label = &labels::kDeveloperTools,
     .needles = {"/caches/pip"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = descriptions::kPythonData},
    {.at = {Base::home, "Library/Application Support/Adobe/Common/Media Cache Files"},
     .label = &labels::kAdobe,
     .needles = {"/adobe/"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Adobe app temp data. Won't affect your projects", "Adobe アプリの一時データ。作品には影響なし",
                     "Adobe 앱 임시 데이터. 작품에 영향 없어", "Adobe App 暫存資料。不會影響你的作品"}},
    {.at = kDownloads,
     .label = &labels::kDownloads,
     .needles = {"/downloads"},
     .scan = Scan::with_user_files,
     .safety = "confirm",
     .description = descriptions::kOldDownloads,
     .list = true,
     .reveal = true,
     .clean = true},
    {.at = kTrash,
     .label = &labels::kTrash,
     .needles = {"/.trash"},
     .scan = Scan::with_user_files,
     .safety = "confirm",
     .description = descriptions::kCheckTrash,
     .list = true,
     .reveal = true,
     .protect = true,
     .show_hidden = true},
    {.at = {Base::home, "Library/Application Support/MobileSync/Backup"},
     .label = &labels::kIosBackup,
     .needles = {"/mobilesync/backup"},
     .scan = Scan::with_user_files,
     .safety = "danger",
     .description = {"Full iPhone backup. May contain important data", "iPhone の丸ごとバックアップ。大事なデータかも",
                     "iPhone 전체 백업. 중요한 데이터일 수 있어", "iPhone 完整備份。可能是重要資料"}},
    // Revealed as the real folder even under a test system root; bundles are cleaned through
    // `applications` below.
    {.at = {Base::absolute, "/Applications"},
     .label = &labels::kApplications,
     .needles = {"/applications/"},
     .reveal = true},
    {.at = kCaches, .label = &labels::kCache, .needles = {"/library/caches/"}, .list = true, .clean = true},
    {.at = kAppSupport,
     .label = &labels::kAppData,
     .needles = {"/library/application support/"},
     .list = true,
     .clean = true,
     .system_prefix = kSystemData},
    {.at = kPreferences,
     .label = &labels::kPreferences,
     .needles = {"/library/preferences/"},
     .clean = true,
     .system_prefix = kSystemData},
    {.at = kLaunchAgents, .label = &labels::kLaunchAgents, .needles = {"/library/launchagents/"}, .clean = true},
    {.at = kSavedState, .label = &labels::kSavedState, .needles = {"/library/saved application state/"}, .clean = true},
    {.at = kContainers,
     .label = &labels::kContainers,
     .needles = {"/library/containers/"},
     .clean = true,
     .system_prefix = kSystemData},
    {.at = kGroupContainers,
     .label = &labels::kContainers,
     .needles = {"/library/group containers/"},
     .clean = true,
     .system_prefix = kSystemData},
    {.at = kDeveloper, .list = true, .clean = true},
    {.at = kNpm,
     .label = &labels::kDeveloperTools,
     .list = true,
     .reveal = true,
     .clean = true,
     .only_below = "_cacache"},
    {.at = {Base::home, "Library/Application Support/MobileSync"}, .protect = true},
    {.at = {Base::home, "Library"}, .reveal = true},
    {.at = {Base::home, "Desktop"}, .reveal = true},
    {.at = {Base::home, "Documents"}, .reveal = true},
    {.at = {Base::absolute, "/tmp"}, .reveal = true},
};

// Each row gives a home folder, the name shown for it and its label; Logs and Group Containers
// carry their own labels here rather than the ones their place rows use.
constexpr RemnantPlace kRemnantPlaces[] = {
    {kAppSupport, "Application Support", &labels::kAppData},
    {kCaches, "Caches", &labels::kCache},
    {kPreferences, "Preferences", &labels::kPreferences},
    {kLaunchAgents, "LaunchAgents", &labels::kLaunchAgents},
    {kLogs, "Logs", &labels::kLogs},
    {kSavedState, "Saved Application State", &labels::kSavedState},
    {kContainers, "Containers", &labels::kContainers},
    {kGroupContainers, "Group Containers", &labels::kGroupContainers},
};

// Folders under the system root, with no display name, only a label.
constexpr RemnantPlace kRemnantSystemPlaces[] = {
    {{Base::system, "/Library/LaunchDaemons"}, {}, &labels::kSystemDaemons},
    {{Base::system, "/Library/PrivilegedHelperTools"}, {}, &labels::kSystemHelpers},
};

// Four of the home Library folders, drawn from the shared Locations above.
constexpr Location kRelatedPlaces[] = {kCaches, kPreferences, kSavedState, kLogs};

// Three system-based folders and the user's own Applications folder under home.
constexpr Location kInstalledApps[] = {
    kApplications,
    {Base::system, "/Applications/Utilities"},
    {Base::system, "/System/Applications"},
    {Base::home, "Applications"},
};

// Every entry is in lower case; besides system names the list holds this program's own name and a
// few vendor names.
constexpr std::string_view kSystemDataPrefixes[] = {
    "com.apple",    "apple",          "addressbook",       ".localized", ".ds_store", "accounts",
    "callhistory",  "cloudkit",       "coredata",          "knowledge",  "statuskit", "webkit",
    "syncservices", "quick look",     "spotlight",         "assistantservices",       "gamekit",
    "imservice",    "mediastream",    "sharedfilelist",    "dock",       "loginwindow",
    "systemuiserver", "finder",       "icloud",            "ubiquity",   "filecoordination",
    "pocavel",      "mobilesync",     "adobe",             "google",     "microsoft",
};

// Written with their exact capitals and spaces, e.g. "Code Cache" and "Service Worker".
constexpr std::string_view kDeepCacheNames[] = {"Cache",       "Caches",        "Code Cache",
                                                "GPUCache",    "ShaderCache",   "Service Worker"};

// The support folder and deletion log sit under Application Support, the login entry is a launch
// agent file under LaunchAgents, and bundles are folders with the "app" extension, this program's
// own among them.
constexpr Layout kMacos{
    .name = "macos",
    .places = kPlaces,
    .support = {Base::home, "Library/Application Support/Pocavel"},
    .deletion_log = {Base::home, "Library/Application Support/Pocavel/deletion_log.json"},
    .launch_agent = {Base::home, "Library/LaunchAgents/com.pocavel.app.plist"},
    .login_entry = LoginEntry::launch_agent,
    .applications = kApplications,
    .bundle_extension = "app",
    .own_bundle = "Pocavel.app",
    .remnant_places = kRemnantPlaces,
    .remnant_system_places = kRemnantSystemPlaces,
    .bundle_label = &labels::kAppBundle,
    .app_data = kAppSupport,
    .related_places = kRelatedPlaces,
    .installed_apps = kInstalledApps,
    .system_data_prefixes = kSystemDataPrefixes,
    .containers = kContainers,
    .container_caches = "Data/Library/Caches",
    .deep_cache_names = kDeepCacheNames,
};

}  // namespace

// Returns the same constexpr object each time, valid for the whole run.
const Layout& macos() { return kMacos; }

}  // namespace pocavel::places
