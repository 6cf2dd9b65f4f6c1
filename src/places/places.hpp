#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang.hpp"
#include "core/result.hpp"

namespace pocavel::platform {
class Environment;
}

// Where the program's fixed places lie, one table per home layout. The cache scan, category
// detection, the deletion rules, the listing and reveal roots, the application scans and the
// program's own files all read the current layout, so what is shown and what may be removed come
// from the same rows.
namespace pocavel::places {

// Every group label, defined once; rows and scans point at these.
namespace labels {

inline constexpr Label kBrowserCache{"Browser Cache", "ブラウザキャッシュ", "브라우저 캐시", "瀏覽器快取"};
inline constexpr Label kMessagingApps{"Messaging Apps", "チャットアプリ", "메신저 앱", "通訊軟體"};
inline constexpr Label kSystemLogs{"System Logs", "システムログ", "시스템 로그", "系統日誌"};
inline constexpr Label kAppDevelopment{"App Development", "アプリ開発", "앱 개발", "應用程式開發"};
inline constexpr Label kDeveloperTools{"Developer Tools", "プログラム関連", "개발 도구", "開發工具"};
inline constexpr Label kAdobe{"Adobe", "Adobe", "Adobe", "Adobe"};
inline constexpr Label kDownloads{"Downloads", "ダウンロード", "다운로드", "下載項目"};
inline constexpr Label kTrash{"Trash", "ゴミ箱", "휴지통", "垃圾桶"};
inline constexpr Label kIosBackup{"iOS Backup", "iOS バックアップ", "iOS 백업", "iOS 備份"};
inline constexpr Label kApplications{"Applications", "アプリ", "응용 프로그램", "應用程式"};
inline constexpr Label kCache{"Cache", "キャッシュ", "캐시", "快取"};
inline constexpr Label kAppData{"App Data", "アプリデータ", "앱 데이터", "應用程式資料"};
inline constexpr Label kPreferences{"Preferences", "設定ファイル", "환경설정", "偏好設定"};
inline constexpr Label kLaunchAgents{"Launch Agents", "常駐プロセス", "시작 에이전트", "啟動代理"};
inline constexpr Label kSavedState{"Saved State", "保存済み状態", "저장된 상태", "已儲存狀態"};
inline constexpr Label kContainers{"Containers", "コンテナ", "컨테이너", "容器"};
inline constexpr Label kOtherCaches{"Other caches", "その他のキャッシュ", "기타 캐시", "其他快取"};
inline constexpr Label kOther{"Other", "その他", "기타", "其他"};
// Application leftovers name two places more finely than category detection does.
inline constexpr Label kLogs{"Logs", "ログ", "로그", "日誌"};
inline constexpr Label kGroupContainers{"Group Containers", "グループコンテナ", "그룹 컨테이너", "群組容器"};
inline constexpr Label kAppBundle{"App Bundle", "アプリ本体", "앱 본체", "應用程式本體"};
inline constexpr Label kSystemDaemons{"System Daemons (sudo required)", "システム常駐（要sudo）", "시스템 데몬 (sudo 필요)",
                                      "系統常駐程式（需要 sudo）"};
inline constexpr Label kSystemHelpers{"System Helpers (sudo required)", "システムヘルパー（要sudo）",
                                      "시스템 헬퍼 (sudo 필요)", "系統輔助工具（需要 sudo）"};

// Leftovers on a freedesktop.org system that only the package manager (run as an administrator)
// removes.
inline constexpr Label kSystemPackage{"System Package (sudo required)", "システムのパッケージ（要sudo）",
                                      "시스템 패키지 (sudo 필요)", "系統套件（需要 sudo）"};
inline constexpr Label kSnapSystemData{"Snap System Data (sudo required)", "Snap のシステムデータ（要sudo）",
                                       "Snap 시스템 데이터 (sudo 필요)", "Snap 系統資料（需要 sudo）"};

}  // namespace labels

// Explanations that places of several layouts share.
namespace descriptions {

inline constexpr Label kChromeData{"Chrome temporary data. Passwords and bookmarks won't be deleted",
                                   "Chrome の一時データ。パスワードやブックマークは消えんよ",
                                   "Chrome 임시 데이터. 비밀번호나 북마크는 안 지워져",
                                   "Chrome 暫存資料。密碼和書籤不會被刪掉喔"};
inline constexpr Label kJavaScriptData{"JavaScript temp data. Safe to delete if you don't develop",
                                       "JavaScript の一時データ。開発しないなら消してOK",
                                       "JavaScript 임시 데이터. 개발 안 하면 지워도 돼",
                                       "JavaScript 暫存資料。不開發的話刪掉沒問題"};
inline constexpr Label kPythonData{"Python temp data. Safe to delete if you don't develop",
                                   "Python の一時データ。開発しないなら消してOK",
                                   "Python 임시 데이터. 개발 안 하면 지워도 돼",
                                   "Python 暫存資料。不開發的話刪掉沒問題"};
inline constexpr Label kOldDownloads{"May contain old installers and zip files",
                                     "古いインストーラーや zip があるかも",
                                     "오래된 설치 파일이나 zip이 있을 수 있어",
                                     "可能有舊的安裝檔和 zip 檔案"};
inline constexpr Label kCheckTrash{"Check contents before emptying",
                                   "中身を確認してから空にしよう",
                                   "내용 확인하고 비우는 게 좋아",
                                   "清空前先確認裡面的內容喔"};

inline constexpr Label kCloseFirst{"An app that is open right now uses this. Close it first, then delete",
                                   "いま開いとるアプリが使いよるよ。アプリを閉じてから消してね",
                                   "지금 열려 있는 앱이 쓰고 있어. 앱을 닫고 나서 지워",
                                   "現在開著的 App 正在使用。先把 App 關掉再刪喔"};

}  // namespace descriptions

enum class Base {
    home,      // below HOME; the path is relative ("Library/Caches")
    system,    // a fixed folder of the system, below POCAVEL_SYSTEM_ROOT (core/system_root.hpp)
    absolute,  // exactly the folder written, whatever the system root ("/tmp")
    // Below a freedesktop.org base folder, read at every call: the variable's value when it is an
    // absolute path, otherwise the folder below HOME in brackets. An empty path is the folder itself.
    xdg_cache,   // $XDG_CACHE_HOME [.cache]
    xdg_config,  // $XDG_CONFIG_HOME [.config]
    xdg_data,    // $XDG_DATA_HOME [.local/share]
    xdg_state,   // $XDG_STATE_HOME [.local/state]
    downloads,   // XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs [Downloads]
};

struct Location {
    Base base = Base::home;
    std::string_view path;
};

// A base folder that would hold HOME itself (HOME, "/", or a folder around HOME) is ignored like a
// relative one: every rule that lets items strictly inside a base go would otherwise reach the
// whole home folder. So is one outside the home folder that the user does not own or that is, or
// lies in, a folder of the system (/etc, /usr, /var but /var/tmp, /run but the user's runtime
// folder, ...), judged where it leads with links followed. The download folder follows the same
// rules.

// Where a location hangs from: `folder` is taken as it is (HOME, or a base folder the user named),
// `below` is the relative rest, whose folders a careful writer opens one at a time.
struct Anchored {
    std::string folder;
    std::string below;
};

enum class Scan {
    no,
    by_default,       // shown by every cache scan
    with_user_files,  // shown only when the scan includes the user's own files
};

// What shows that the application a scanned row (or one of its matches) belongs to is open right
// now. In every text, "{name}" stands for the match's name.
struct InUse {
    std::span<const std::string_view> programs{};  // names of its program file, compared without case
    // Lock links whose target ends in the id of the process holding them ("host-1234", "ip:+1234"):
    // held only while that process runs. "*" in a path is any folder.
    std::span<const Location> locks{};
    bool flatpak = false;  // a running Flatpak instance of the application id {name}
    bool snap = false;     // a process started from /snap/{name}/
};

// One place. Category detection walks the rows in table order and the first needle found in the
// lowered path decides, so a narrow group must come before a wider one that contains it; the cache
// scan shows its rows in table order too.
struct Place {
    Location at;
    const Label* label = nullptr;                // the group its items are shown and logged under
    std::array<std::string_view, 3> needles{};   // texts of a lowered path that mean this group
    Scan scan = Scan::no;
    std::string_view safety{};  // "safe", "confirm" or "danger" where scanned
    Label description{};        // where scanned
    bool list = false;          // its folders may be listed, itself included
    bool reveal = false;        // it and what lies inside may be shown in the file manager
    bool clean = false;         // items strictly inside may be moved to the Trash
    bool protect = false;       // refused for cleaning, itself and everything inside, wherever it lies
    std::string_view protect_prefix{};  // names directly inside that start with this are refused for
                                        // cleaning, with everything inside, wherever the place lies
    std::string_view system_prefix{};  // cleaning: names directly inside that start with this are the
                                       // system's own per-application data, refused
    std::string_view only_below{};  // cleaning: inside this place, only this sub-folder is accepted
    bool show_hidden = false;   // a listing whose requested path names this place shows hidden items
    // Scanned once per match of this pattern below `at` rather than as one place: components split
    // by "/", where "*" is any folder that is not a link (the first "*" names the match) and any other
    // component a folder of exactly that name. Cleaning follows the rows that hold the matches.
    std::string_view expand{};
    // With expand "*": every entry (files too) that no other row lies at or inside and that no
    // pattern of `except` matches ("*" in a pattern stands for any run of characters).
    bool unnamed_only = false;
    std::span<const std::string_view> except{};
    InUse in_use{};  // scanned rows: an open application downgrades them to "confirm"
};

// Where one kind of application leftover lies.
struct RemnantPlace {
    Location at;
    std::string_view shown;  // in front of an entry's name, for the places below HOME
    const Label* label = nullptr;
};

// What the file that starts the program at login is.
enum class LoginEntry {
    launch_agent,   // a launchd property list
    desktop_entry,  // a freedesktop.org autostart desktop entry
};

// How the application scans find installed applications.
enum class AppCatalog {
    bundles,          // bundle folders in the applications folder
    desktop_entries,  // freedesktop.org desktop entries, packages, Flatpak, Snap and AppImages
};

struct Layout {
    std::string_view name;
    std::span<const Place> places;

    // The program's own locations.
    Location support;       // its support folder; never cleaned
    Location deletion_log;  // inside the support folder
    Location launch_agent;  // the file that starts it at login; never cleaned
    LoginEntry login_entry = LoginEntry::launch_agent;
    Location applications;  // where application bundles are installed
    std::string_view bundle_extension;  // what an application bundle's name ends with, after a dot
    std::string_view own_bundle;        // its own bundle's name; never cleaned

    // Application scans.
    std::span<const RemnantPlace> remnant_places;         // below HOME, sized
    std::span<const RemnantPlace> remnant_system_places;  // listed only
    const Label* bundle_label = nullptr;
    Location app_data;                         // one folder per application (orphaned data, deep caches)
    std::span<const Location> related_places;  // orphaned data: an application's other entries, in this order
    std::span<const Location> installed_apps;  // orphaned data: where installed bundles are looked for
    // Orphaned data: folders whose lowered name starts with one of these belong to the system, common
    // vendors or this program, and are never reported.
    std::span<const std::string_view> system_data_prefixes;
    Location containers;                       // deep caches: one container per application
    std::string_view container_caches;         // deep caches: the caches inside a container
    AppCatalog catalog = AppCatalog::bundles;
    // Deep caches: the cache folder names looked for below each application folder, in this order,
    // and the folder inside a container that holds per-application folders like app_data's.
    std::span<const std::string_view> deep_cache_names{};
    std::string_view container_app_data{};
    // Leftovers and orphaned data on desktop_entries: lowered names too generic to say whose a
    // folder is ("update", "data", ...), never matched.
    std::span<const std::string_view> generic_names{};
};

// One match of a row's `expand` pattern.
struct Expansion {
    std::string path;
    std::string name;  // what the first "*" matched
};


// Whether `name` matches `pattern`, where "*" stands for any run of characters.
bool name_matches(std::string_view pattern, std::string_view name);

const Layout& macos();
const Layout& xdg();

// Every layout there is, for checks that must hold in each.
std::span<const Layout* const> all_layouts();

// The layout a home folder has when nothing is chosen: xdg, or macos on a Mac.
const Layout& default_layout();


// ---- The folders of one call ---------------------------------------------------------------------

// What one call works with, worked out once when it starts, so that every rule, scan and listing of
// the call agrees on the same folders and none of them reads the environment again.
struct Homes {
    // The layout POCAVEL_HOME_LAYOUT names, or the default one; `layout_error` says why a name was
    // refused (every command that reads the layout is refused then).
    const Layout* layout = nullptr;
    std::string layout_error;
    // HOME, or why it cannot be used (core/env.hpp's messages).
    Result<std::string> home = fail("environment variable not found");
    // The base folders and the download folder as the rules above accept them; none where the
    // default below HOME applies.
    std::optional<std::string> cache, config, data, state, downloads;

    // HOME, or "" when it is not set (places below it then resolve to nothing usable).
    std::string_view home_or_empty() const { return home ? std::string_view(*home) : std::string_view(); }
};

// Reads HOME, the base folder variables, the layout's name and user-dirs.dirs, once. The layout is
// the one POCAVEL_HOME_LAYOUT names; empty or unset gives the default, any other value the error
// "unknown home layout: VALUE (expected macos or xdg)" with the default in its place.
Homes resolve_homes(const platform::Environment& environment);

// A home folder with the default base folders, in `layout` (tests and fixtures).
Homes homes_at(std::string home, const Layout& layout);

Anchored anchor(const Location& at, const Homes& homes);
std::string resolve(const Location& at, const Homes& homes);
// Where `at` lies for this call; HOME's error for a place below HOME when it is not set.
Result<std::string> locate(const Location& at, const Homes& homes);
std::vector<Expansion> expand(const Place& row, const Homes& homes);
bool in_expansion(std::string_view path, const Place& row, const Homes& homes);
// The same with the row's place already resolved (`root`), for callers that judge many paths.
bool in_expansion_below(std::string_view path, const Place& row, std::string_view root);
// `XDG_<name>_DIR` of the call's user-dirs.dirs (see user_dir above).
std::optional<std::string> user_dir(std::string_view name, const Homes& homes);

}  // namespace pocavel::places
