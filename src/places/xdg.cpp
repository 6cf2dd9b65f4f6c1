#include <array>

#include "places/places.hpp"

// A freedesktop.org home folder: the XDG base folders (cache, config, data, state), the download
// folder of user-dirs.dirs, the home Trash, Flatpak and Snap homes and the package caches of the
// common developer tools.
namespace pocavel::places {

namespace {

constexpr Location kCache{Base::xdg_cache, ""};
constexpr Location kConfig{Base::xdg_config, ""};
constexpr Location kData{Base::xdg_data, ""};
constexpr Location kState{Base::xdg_state, ""};
constexpr Location kFlatpakApps{Base::home, ".var/app"};
constexpr Location kSnapApps{Base::home, "snap"};
constexpr Location kApplications{Base::home, "Applications"};

constexpr Place developer_cache(Location at, std::string_view needle, std::string_view safety, Label description) {
    return {.at = at,
            .label = &labels::kDeveloperTools,
            .needles = {needle},
            .scan = Scan::by_default,
            .safety = safety,
            .description = description,
            .list = safety != "safe",
            .reveal = safety != "safe",
            .clean = safety != "safe"};
}

constexpr Label kPackagesKept{"Downloaded libraries. Projects fetch them again when they need them",
                              "ダウンロード済みのライブラリ。必要になったらまた取ってくるけん消してOK",
                              "내려받은 라이브러리. 필요하면 프로젝트가 다시 받아와",
                              "下載過的函式庫。需要時專案會再下載"};

// What stands for an application here: a package's entry, an AppImage, a Flatpak or snap.
constexpr Label kApplication{"Application", "アプリ本体", "앱 본체", "應用程式本體"};
constexpr Label kAutostart{"Autostart Entries", "自動起動", "자동 시작 항목", "自動啟動項目"};

constexpr Label kAppCache{"App cache. The app makes it again when it needs it",
                          "アプリのキャッシュ。必要になったらアプリがまた作るけん消してOK",
                          "앱 캐시. 필요하면 앱이 다시 만들어", "App 的快取。需要時 App 會重新產生"};

constexpr std::string_view kFirefoxPrograms[] = {"firefox", "firefox-esr", "firefox-bin"};
constexpr Location kFirefoxLocks[] = {{Base::home, ".mozilla/firefox/*/lock"},
                                      {Base::home, "snap/firefox/common/.mozilla/firefox/*/lock"}};
constexpr std::string_view kChromePrograms[] = {"chrome", "google-chrome", "google-chrome-stable"};
constexpr Location kChromeLocks[] = {{Base::xdg_config, "google-chrome/SingletonLock"}};
constexpr std::string_view kChromiumPrograms[] = {"chromium", "chromium-browser"};
constexpr Location kChromiumLocks[] = {{Base::xdg_config, "chromium/SingletonLock"}};
// An Electron application's program is usually named like its settings folder ("slack", "discord").
constexpr std::string_view kNamedProgram[] = {"{name}"};
constexpr Location kElectronLocks[] = {{Base::xdg_config, "{name}/SingletonLock"}};

constexpr Place electron_cache(std::string_view expand) {
    return {.at = kConfig,
            .label = &labels::kCache,
            .needles = {"/.config"},
            .scan = Scan::by_default,
            .safety = "safe",
            .description = kAppCache,
            .expand = expand,
            .in_use = {.programs = kNamedProgram, .locks = kElectronLocks}};
}

// Children of the cache folder never offered among the other caches: shader caches the desktop
// rebuilds slowly, state the desktop, input methods, mail, search and password managers keep
// there, and this program's own folder.
constexpr std::string_view kKeptCaches[] = {
    "mesa_shader_cache*", "kwin", "plasmashell", "qtshadercache-*", "*.kcache", "ibus", "evolution", "doc",
    "wallpaper", "gnome-software", "tracker*", "keepassxc", "bitwarden", "1password", "pocavel",
};

constexpr Place guarded(Base base, std::string_view name) { return {.at = {base, name}, .protect = true}; }
constexpr Place guarded_prefix(Location at, std::string_view prefix) { return {.at = at, .protect_prefix = prefix}; }

// Category order first: the scanned caches (their needles are narrower than the base folders'),
// then the wider folders; rows that only guard come last. A base folder may lie anywhere, so its
// rows are also recognised by where they lie, not only by their needles.
constexpr Place kPlaces[] = {
    {.at = {Base::xdg_cache, "mozilla"},
     .label = &labels::kBrowserCache,
     .needles = {"/.cache/mozilla"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Firefox temporary data. Passwords and bookmarks won't be deleted",
                     "Firefox の一時データ。パスワードやブックマークは消えんよ",
                     "Firefox 임시 데이터. 비밀번호나 북마크는 안 지워져", "Firefox 暫存資料。密碼和書籤不會被刪掉喔"},
     .in_use = {.programs = kFirefoxPrograms, .locks = kFirefoxLocks}},
    {.at = {Base::xdg_cache, "google-chrome"},
     .label = &labels::kBrowserCache,
     .needles = {"/.cache/google-chrome"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = descriptions::kChromeData,
     .in_use = {.programs = kChromePrograms, .locks = kChromeLocks}},
    {.at = {Base::xdg_cache, "chromium"},
     .label = &labels::kBrowserCache,
     .needles = {"/.cache/chromium"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Chromium temporary data. Passwords and bookmarks won't be deleted",
                     "Chromium の一時データ。パスワードやブックマークは消えんよ",
                     "Chromium 임시 데이터. 비밀번호나 북마크는 안 지워져", "Chromium 暫存資料。密碼和書籤不會被刪掉喔"},
     .in_use = {.programs = kChromiumPrograms, .locks = kChromiumLocks}},
    {.at = {Base::xdg_cache, "thumbnails"},
     .label = &labels::kCache,
     .needles = {"/.cache/thumbnails"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Picture previews. They are made again when you open a folder",
                     "画像のプレビュー。フォルダを開けばまた作られるけん消してOK",
                     "사진 미리보기. 폴더를 열면 다시 만들어져", "圖片預覽。打開資料夾時會重新產生"}},
    {.at = {Base::home, ".npm/_cacache"},
     .label = &labels::kDeveloperTools,
     .needles = {"/.npm"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = descriptions::kJavaScriptData},
    {.at = {Base::xdg_cache, "yarn"},
     .label = &labels::kDeveloperTools,
     .needles = {"/.cache/yarn"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = descriptions::kJavaScriptData},
    {.at = {Base::xdg_cache, "pip"},
     .label = &labels::kDeveloperTools,
     .needles = {"/.cache/pip"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = descriptions::kPythonData},
    {.at = {Base::xdg_cache, "go-build"},
     .label = &labels::kDeveloperTools,
     .needles = {"/.cache/go-build"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Go build temp data. Safe to delete if you don't develop", "Go のビルド一時データ。開発しないなら消してOK",
                     "Go 빌드 임시 데이터. 개발 안 하면 지워도 돼", "Go 建置暫存資料。不開發的話刪掉沒問題"}},
    {.at = {Base::xdg_cache, "JetBrains"},
     .label = &labels::kDeveloperTools,
     .needles = {"/.cache/jetbrains"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"JetBrains IDE indexes. The IDE rebuilds them when it opens a project",
                     "JetBrains の IDE のインデックス。プロジェクトを開けばまた作るけん消してOK",
                     "JetBrains IDE 인덱스. 프로젝트를 열면 IDE가 다시 만들어",
                     "JetBrains IDE 的索引。打開專案時 IDE 會重新建立"}},
    {.at = {Base::xdg_cache, "fontconfig"},
     .label = &labels::kCache,
     .needles = {"/.cache/fontconfig"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = {"Font lists. They are made again the next time an app starts",
                     "フォントの一覧。次にアプリを起動したらまた作られるけん消してOK",
                     "글꼴 목록. 다음에 앱을 켜면 다시 만들어져", "字型清單。下次打開 App 時會重新產生"}},
    // Logs and crash reports: only needed when something goes wrong, so the user decides.
    {.at = {Base::xdg_data, "xorg"},
     .label = &labels::kSystemLogs,
     .needles = {"/.local/share/xorg"},
     .scan = Scan::by_default,
     .safety = "confirm",
     .description = {"Display server logs. Keep them if you are chasing a problem",
                     "画面まわりのログ。不具合を調べとるなら残しとこう",
                     "화면 서버 로그. 문제를 살펴보는 중이면 남겨 둬", "顯示伺服器的日誌。正在查問題的話先留著"}},
    {.at = {Base::xdg_data, "drkonqi"},
     .label = &labels::kSystemLogs,
     .needles = {"/.local/share/drkonqi"},
     .scan = Scan::by_default,
     .safety = "confirm",
     .description = {"Crash reports. Keep them if you still want to send them",
                     "クラッシュレポート。まだ送るつもりなら残しとこう",
                     "크래시 리포트. 아직 보낼 생각이면 남겨 둬", "當機報告。還想送出的話先留著"}},
    // Per-application caches, one result per application; everything inside is made again.
    {.at = kFlatpakApps,
     .label = &labels::kCache,
     .needles = {"/.var/app"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = kAppCache,
     .expand = "*/cache",
     .in_use = {.flatpak = true}},
    // A snap's revisions each have a home; `current` is a link to one of them and is not followed.
    {.at = kSnapApps,
     .label = &labels::kCache,
     .needles = {"/snap"},
     .scan = Scan::by_default,
     .safety = "safe",
     .description = kAppCache,
     .expand = "*/*/.cache",
     .in_use = {.programs = kNamedProgram, .snap = true}},
    // Electron and Chromium-based applications keep their caches beside their settings.
    electron_cache("*/Cache"),
    electron_cache("*/Code Cache"),
    electron_cache("*/GPUCache"),
    electron_cache("*/DawnCache"),
    electron_cache("*/GrShaderCache"),
    electron_cache("*/CachedData"),
    // Package stores: removing them is safe but the next build downloads everything again.
    developer_cache({Base::home, ".cargo/registry"}, "/.cargo/registry", "confirm", kPackagesKept),
    developer_cache({Base::home, ".gradle/caches"}, "/.gradle/caches", "confirm", kPackagesKept),
    developer_cache({Base::home, ".m2/repository"}, "/.m2/repository", "confirm", kPackagesKept),
    developer_cache({Base::home, "go/pkg/mod"}, "/go/pkg/mod", "confirm", kPackagesKept),
    {.at = {Base::downloads, ""},
     .label = &labels::kDownloads,
     .needles = {"/downloads"},
     .scan = Scan::with_user_files,
     .safety = "confirm",
     .description = descriptions::kOldDownloads,
     .list = true,
     .reveal = true,
     .clean = true},
    {.at = {Base::xdg_data, "Trash/files"},
     .label = &labels::kTrash,
     .needles = {"/.local/share/trash"},
     .scan = Scan::with_user_files,
     .safety = "confirm",
     .description = descriptions::kCheckTrash,
     .protect = true},
    {.at = {Base::xdg_data, "Trash"},
     .label = &labels::kTrash,
     .list = true,
     .reveal = true,
     .protect = true,
     .show_hidden = true},
    // Whatever else the cache folder holds: probably a cache, but of what only the user knows.
    {.at = kCache,
     .label = &labels::kOtherCaches,
     .scan = Scan::by_default,
     .safety = "confirm",
     .description = {"Another app's cache. Check whose it is before deleting",
                     "ほかのアプリのキャッシュ。何のものか確かめてから消してね",
                     "다른 앱의 캐시. 누구 건지 확인하고 지워", "其他 App 的快取。先確認是誰的再刪喔"},
     .expand = "*",
     .unnamed_only = true,
     .except = kKeptCaches},
    {.at = kCache, .label = &labels::kCache, .needles = {"/.cache/"}, .list = true, .reveal = true, .clean = true},
    {.at = kState,
     .label = &labels::kSystemLogs,
     .needles = {"/.local/state/"},
     .list = true,
     .reveal = true,
     .clean = true},
    {.at = kConfig, .label = &labels::kPreferences, .needles = {"/.config/"}, .list = true, .reveal = true, .clean = true},
    {.at = kData, .label = &labels::kAppData, .needles = {"/.local/share/"}, .list = true, .reveal = true, .clean = true},
    {.at = kFlatpakApps, .label = &labels::kContainers, .needles = {"/.var/app/"}, .list = true, .reveal = true, .clean = true},
    {.at = kSnapApps, .label = &labels::kContainers, .needles = {"/snap/"}, .list = true, .reveal = true, .clean = true},
    {.at = {Base::home, ".npm"},
     .label = &labels::kDeveloperTools,
     .list = true,
     .reveal = true,
     .clean = true,
     .only_below = "_cacache"},
    {.at = kApplications, .label = &labels::kApplications, .needles = {"/applications/"}, .reveal = true},

    // The program's own folders, wherever their base folder lies.
    guarded(Base::xdg_state, "pocavel"),
    guarded(Base::xdg_config, "pocavel"),
    guarded(Base::xdg_data, "pocavel"),
    guarded(Base::xdg_cache, "pocavel"),
    // The Trash and the keyrings also where they lie by default: a data folder named elsewhere
    // leaves them there, and the desktop may still use them.
    guarded(Base::home, ".local/share/Trash"),
    guarded(Base::home, ".local/share/keyrings"),
    // Secrets.
    guarded(Base::xdg_data, "keyrings"),
    guarded(Base::xdg_data, "kwalletd"),
    guarded(Base::home, ".gnupg"),
    guarded(Base::home, ".ssh"),
    guarded(Base::home, ".pki"),
    guarded(Base::home, ".password-store"),
    // The desktop's shared state: removing any of it changes how every program starts or looks.
    guarded(Base::xdg_config, "fontconfig"),
    guarded_prefix(kConfig, "gtk-"),
    guarded_prefix(kData, "gtk-"),
    guarded_prefix(kConfig, "gnome-"),
    guarded_prefix(kData, "gnome-"),
    guarded_prefix(kConfig, "user-dirs."),
    guarded_prefix(kData, "user-dirs."),
#define POCAVEL_DESKTOP_STATE(name) guarded(Base::xdg_config, name), guarded(Base::xdg_data, name)
    POCAVEL_DESKTOP_STATE("dconf"),
    POCAVEL_DESKTOP_STATE("pulse"),
    POCAVEL_DESKTOP_STATE("pipewire"),
    POCAVEL_DESKTOP_STATE("wireplumber"),
    POCAVEL_DESKTOP_STATE("autostart"),
    POCAVEL_DESKTOP_STATE("systemd"),
    POCAVEL_DESKTOP_STATE("environment.d"),
    POCAVEL_DESKTOP_STATE("menus"),
    POCAVEL_DESKTOP_STATE("mimeapps.list"),
    POCAVEL_DESKTOP_STATE("applications"),
    POCAVEL_DESKTOP_STATE("icons"),
    POCAVEL_DESKTOP_STATE("fonts"),
    POCAVEL_DESKTOP_STATE("themes"),
    POCAVEL_DESKTOP_STATE("mime"),
    POCAVEL_DESKTOP_STATE("flatpak"),
#undef POCAVEL_DESKTOP_STATE
};

constexpr RemnantPlace kRemnantPlaces[] = {
    {kConfig, ".config", &labels::kPreferences},
    {kCache, ".cache", &labels::kCache},
    {kData, ".local/share", &labels::kAppData},
    {kState, ".local/state", &labels::kLogs},
    {kFlatpakApps, ".var/app", &labels::kContainers},
    {kSnapApps, "snap", &labels::kContainers},
};

// Listed, never offered: the user's autostart and desktop entries (matched by their program too)
// lie in folders the deletion rules guard, and moving the application takes its entries; a snap's
// system-wide data goes with `snap remove`.
constexpr RemnantPlace kRemnantSystemPlaces[] = {
    {{Base::xdg_config, "autostart"}, ".config/autostart", &kAutostart},
    {{Base::xdg_data, "applications"}, ".local/share/applications", &labels::kApplications},
    {{Base::system, "/var/snap"}, "", &labels::kSnapSystemData},
};

// Chromium and Electron keep these beside an application's settings.
constexpr std::string_view kDeepCacheNames[] = {"Cache",         "Caches",     "Code Cache", "GPUCache", "ShaderCache",
                                                "Service Worker", "DawnCache", "GrShaderCache", "CachedData"};

constexpr std::string_view kGenericNames[] = {
    "update",    "updater",  "updates",   "app",      "apps",     "application", "applications", "data",
    "cache",     "caches",   "config",    "configs",  "settings", "preferences", "helper",       "helpers",
    "launcher",  "desktop",  "common",    "shared",   "share",    "local",       "default",      "user",
    "users",     "system",   "service",   "services", "daemon",   "plugin",      "plugins",      "extension",
    "extensions", "backup",  "backups",   "tmp",      "temp",     "log",         "logs",         "files",
    "file",      "program",  "programs",  "tool",     "tools",    "state",       "session",      "sessions",
    "profile",   "profiles", "web",       "browser",  "editor",   "player",      "viewer",       "manager",
    "terminal",  "electron", "autostart", "icons",    "fonts",    "themes",      "menus",        "mime",
    "runtime",   "runtimes", "bin",       "lib",      "snap",        "flatpak",      "portal",
};

constexpr Location kRelatedPlaces[] = {kCache, kConfig, kState};

constexpr Location kInstalledApps[] = {kApplications};

// Lowered name prefixes of the data folder's entries that belong to the desktop or to this program
// ("webkitgtk": where the web view that shows this program's page keeps the page's storage).
constexpr std::string_view kSystemDataPrefixes[] = {
    "pocavel",  "trash",   "keyrings", "kwalletd", "dconf",   "gtk-",          "gnome-",  "pulse",
    "pipewire", "wireplumber", "fontconfig", "autostart", "systemd", "environment.d", "menus", "mimeapps.list",
    "user-dirs.", "applications", "icons", "fonts", "themes", "mime", "flatpak", "recently-used.xbel",
    "webkitgtk",
};

constexpr Layout kXdg{
    .name = "xdg",
    .places = kPlaces,
    .support = {Base::xdg_state, "pocavel"},
    .deletion_log = {Base::xdg_state, "pocavel/deletion_log.json"},
    .launch_agent = {Base::xdg_config, "autostart/pocavel.desktop"},
    .login_entry = LoginEntry::desktop_entry,
    // AppImages, where AppImage integration tools keep them.
    .applications = kApplications,
    .bundle_extension = "AppImage",
    .own_bundle = "Pocavel.AppImage",
    .remnant_places = kRemnantPlaces,
    .remnant_system_places = kRemnantSystemPlaces,
    .bundle_label = &kApplication,
    // Deep caches look below each settings folder, where Electron applications keep theirs.
    .app_data = kConfig,
    .related_places = kRelatedPlaces,
    .installed_apps = kInstalledApps,
    .system_data_prefixes = kSystemDataPrefixes,
    .containers = kFlatpakApps,
    .container_caches = "cache",
    .catalog = AppCatalog::desktop_entries,
    .deep_cache_names = kDeepCacheNames,
    .container_app_data = "config",
    .generic_names = kGenericNames,
};

}  // namespace

const Layout& xdg() { return kXdg; }

}  // namespace pocavel::places
