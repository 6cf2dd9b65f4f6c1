/*
 * Checks that scans on a simulated freedesktop.org system respect what installed packages own.
 * Each test builds an XdgSystem in temporary folders, adds packages, Flatpaks, desktop entries and
 * sized files, then runs the real scanners through places::process_call(). The table test compares
 * scan_orphaned_data's names and scan_app_remnants' rows, then moves the offered rows with
 * storage::delete_items and checks that listed rows stay on disk. Other tests check the localized
 * location texts, which rows need an administrator, how scan_app_usage_at groups a package's
 * entries, and that no Linux text uses words that only fit a Mac.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "apps/app_remnants.hpp"
#include "apps/app_usage.hpp"
#include "apps/orphaned_data.hpp"
#include "apps/xdg_fixture.hpp"
#include "core/lang.hpp"
#include "places/call.hpp"
#include "places/places.hpp"
#include "storage/delete.hpp"
#include "storage/sizing.hpp"

// What installed packages own on a freedesktop.org system: their data is never offered as a
// removed application's, an installed application offers only its caches, every row offered is
// one the move then takes, and the user's own entries neither hide a package nor keep a removed
// application alive.

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

// A path relative to the system root ("/...") or HOME ("~/..."), and whether it is listed only.
using Leftover = std::pair<std::string, bool>;

// One scenario: `setup` fills a fresh system, `orphans` is compared in order, and the remnant half
// of the loop runs only when `query` is set.
struct Case {
    const char* what;
    std::function<void(XdgSystem&)> setup;
    std::vector<std::string> orphans;  // names, largest first
    const char* query = nullptr;       // leftovers asked for, if any
    // Expected remnant rows in the order the scan returns them; the flag is the row's needs_sudo,
    // so true means listed only and still on disk after the move.
    std::vector<Leftover> leftovers{};
    // Compared whole against sudo_commands, so an empty vector means the scan must suggest no
    // command at all.
    std::vector<std::string> commands{};
};

// Installs `package` as an application: it owns its desktop entry, its /usr/bin program and any
// `more` paths, the program is made executable, and the system entry's Exec starts that program
// with %U.
void browser(XdgSystem& s, const std::string& package, const std::vector<std::string>& more = {}) {
    std::vector<std::string> files{"/usr/share/applications/" + package + ".desktop", "/usr/bin/" + package};
    files.insert(files.end(), more.begin(), more.end());
    s.package(package, files);
    XdgSystem::program(s.sys("/usr/bin/" + package));
    s.system_entry(package + ".desktop", XdgSystem::entry(package, "/usr/bin/" + package + " %U"));
}

// Five scenarios share one loop, so every case is checked for orphans, remnant rows, commands and
// what the move leaves behind.
TEST(PackageOwnership, InstalledPackagesKeepTheirDataAndOnlyCachesOfInstalledAppsGo) {
    const Case cases[] = {
        {"data of the desktop's services and libraries, named by their packages, programs and user services",
         [](XdgSystem& s) {
             // Each package owns one path whose program name, folder or user service name matches
             // a user folder written below, so none of those folders may come back as an orphan.
             s.package("gvfs-daemons", {"/usr/libexec/gvfsd-metadata"});
             s.package("tracker", {"/usr/libexec/tracker-miner-fs-3"});
             s.package("evolution-data-server", {"/usr/libexec/evolution-source-registry"});
             s.package("sound-kit", {"/usr/share/soundfonts-kit/bank.sf2"});
             s.package("sync-client", {"/usr/lib/systemd/user/cloud-sync.service"});
             // Libraries, by their names without "lib" and versions, or by their folders without versions.
             s.package("libenchant-2-2", {"/usr/share/enchant-2/enchant.ordering"});
             // The library file's folder-like name "goa-1.0" is what ~/.config/goa-1.0 has to be
             // matched against.
             s.package("libgoa-1.0-0b", {"/usr/lib/x86_64-linux-gnu/libgoa-1.0.so.0"});
             // Another vendor's package shares only the first word of a removed browser's folder.
             s.package("google-earth-pro-stable", {"/opt/google/earth/pro/googleearth"});
             // Ten folders of 5000 bytes each; only .config/oldtool has no owning package, and
             // webkitgtk is not expected as an orphan either.
             for (const char* p : {".local/share/gvfs-metadata/home", ".local/share/tracker/db", ".config/evolution/sources/x",
                                   ".local/share/evolution/mail/x", ".local/share/soundfonts-kit/x",
                                   ".local/share/cloud-sync/x", ".config/enchant/en_US.dic", ".config/goa-1.0/accounts.conf",
                                   ".local/share/webkitgtk/localstorage/x", ".config/oldtool/x"}) {
                 write_sized(s.user(p), 5000);
             }
             // 9000 bytes, more than oldtool's 5000, so the browser folder comes first in the
             // largest-first orphan list.
             write_sized(s.user(".config/google-chrome/Default/x"), 9000);
         },
         {"google-chrome", "oldtool"}},
        {"firefox-esr: the mozilla folders its list names are its leftovers, not an orphan, whatever a stale entry says",
         [](XdgSystem& s) {
             // The trailing "/" makes the fixture create a folder and list it without the slash,
             // giving the package a mozilla folder under /usr/share.
             browser(s, "firefox-esr", {"/usr/lib/firefox-esr/firefox-esr", "/usr/share/mozilla/extensions/"});
             // The stale entry points to a program under /opt that does not exist; it must not
             // turn the mozilla folders into an orphan.
             s.user_entry("mozilla.desktop", XdgSystem::entry("Mozilla", "/opt/mozilla/gone"));
             write_sized(s.user(".config/mozilla/firefox/abc.default/logins.json"), 5000);
             write_sized(s.user(".cache/mozilla/firefox/abc.default/cache2/x"), 9000);
         },
         {},
         "firefox-esr",
         {{"/usr/share/applications/firefox-esr.desktop", true},
          {"~/.config/mozilla", true},
          {"~/.cache/mozilla", false},
          {"~/.local/share/applications/mozilla.desktop", true}},
         {"sudo apt remove -- firefox-esr"}},
        {"an installed browser offers its caches; its profile is listed only",
         [](XdgSystem& s) {
             // The state folder holds only 100 bytes and is expected as a listed-only row, like
             // the profile in .config.
             browser(s, "chromium", {"/usr/lib/chromium/chrome"});
             write_sized(s.user(".config/chromium/Default/Login Data"), 5000);
             write_sized(s.user(".cache/chromium/Default/Cache/x"), 9000);
             write_sized(s.user(".local/state/chromium/x"), 100);
         },
         {},
         "chromium",
         {{"/usr/share/applications/chromium.desktop", true},
          {"~/.config/chromium", true},
          {"~/.cache/chromium", false},
          {"~/.local/state/chromium", true}},
         {"sudo apt remove -- chromium"}},
        {"a user's copies of the packaged entry leave the application the package's",
         [](XdgSystem& s) {
             // No extra package files here; the two user entries below must not become
             // applications of their own.
             browser(s, "chromium");
             s.user_entry("chromium.desktop", XdgSystem::entry("Chromium", "/usr/bin/chromium --incognito %U"));
             // Starts the program by its bare name, not by its /usr/bin path, and still counts as
             // the package's entry.
             s.user_entry("my-browser.desktop", XdgSystem::entry("My Browser", "chromium --new-window"));
             write_sized(s.user(".cache/chromium/x"), 9000);
         },
         {},
         "chromium",
         {{"/usr/share/applications/chromium.desktop", true},
          {"~/.cache/chromium", false},
          {"~/.local/share/applications/chromium.desktop", true},
          {"~/.local/share/applications/my-browser.desktop", true}},
         {"sudo apt remove -- chromium"}},
        {"a stale user entry keeps no removed application's data; the entry itself lies where only its removal takes it",
         [](XdgSystem& s) {
             // No package owns oldtool, so its config and cache are offered, while its own entry
             // is listed only.
             s.user_entry("oldtool.desktop", XdgSystem::entry("Old Tool", "/opt/oldtool/oldtool"));
             write_sized(s.user(".config/oldtool/x"), 5000);
             write_sized(s.user(".cache/oldtool/x"), 5000);
         },
         {"oldtool"},
         "oldtool",
         {{"~/.local/share/applications/oldtool.desktop", true}, {"~/.config/oldtool", false}, {"~/.cache/oldtool", false}}},
    };
    for (const auto& c : cases) {
        // A new system per case, so the environment variables and temporary trees of one case
        // never reach the next.
        XdgSystem s;
        c.setup(s);
        const auto call = places::process_call();
        const auto scanned = scan_orphaned_data(call);
        ASSERT_TRUE(scanned) << c.what;
        std::vector<std::string> orphans;
        // Keeps the scan's order, which the expected names give largest first.
        for (const auto& o : *scanned) orphans.push_back(o.app_name);
        EXPECT_EQ(orphans, c.orphans) << c.what;
        if (c.query == nullptr) continue;

        // Turns "~/" paths into paths under the fixture HOME and every other path into one under
        // the system root, e.g. "~/.cache/x" → HOME/.cache/x.
        auto at = [&](const std::string& p) { return p.starts_with("~/") ? s.user(p.substr(2)).string() : s.sys(p).string(); };
        std::vector<Leftover> expected;
        for (const auto& [p, listed] : c.leftovers) expected.emplace_back(at(p), listed);
        const auto leftovers = scan_app_remnants(call, c.query, "en");
        ASSERT_TRUE(leftovers) << c.what;
        std::vector<Leftover> got;
        std::vector<std::string> offered;
        // Rows that need sudo are only shown to the user; every other row is what the app would
        // move, so only those go into `offered`.
        for (const auto& r : leftovers->remnants) {
            got.emplace_back(r.path, r.needs_sudo);
            if (!r.needs_sudo) offered.push_back(r.path);
        }
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(leftovers->sudo_commands, c.commands) << c.what;

        // What is offered, the move takes; what is listed stays where it is.
        const auto moved = storage::delete_items(offered, "en", call);
        ASSERT_TRUE(moved) << c.what;
        for (const auto& r : *moved) EXPECT_TRUE(r.success) << c.what << ": " << r.path << " " << r.error.value_or("");
        // After the move an offered path must be gone and a listed one must still exist, which
        // ties each expected flag to the disk.
        for (const auto& [p, listed] : c.leftovers) EXPECT_EQ(fs::exists(at(p)), listed) << c.what << ": " << p;
    }
}

// One installed browser with a 100-byte config gives two rows: its desktop entry first, then the
// config folder, whose location text is checked in each page language.
TEST(PackageOwnership, SettingsOfAnInstalledApplicationSayWhyInEachLanguage) {
    XdgSystem s;
    browser(s, "chromium");
    write_sized(s.user(".config/chromium/x"), 100);
    const struct {
        const char* lang;
        const char* location;
    } cases[] = {
        {"en", "Preferences (app still installed)"},
        {"ja", "設定ファイル（アプリはインストール済み）"},
        {"ko", "환경설정 (앱이 아직 설치됨)"},
        {"zh-TW", "偏好設定（App 仍在安裝中）"},
    };
    for (const auto& c : cases) {
        const auto leftovers = scan_app_remnants(places::process_call(), "chromium", c.lang);
        ASSERT_TRUE(leftovers) << c.lang;
        // Exactly two rows, so remnants[1] is the config folder and not some other row.
        ASSERT_EQ(leftovers->remnants.size(), 2u) << c.lang;
        EXPECT_EQ(leftovers->remnants[1].path, s.user(".config/chromium").string());
        EXPECT_EQ(leftovers->remnants[1].location, c.location);
        EXPECT_TRUE(leftovers->remnants[1].needs_sudo);
    }
}

// The system Flatpak and the user's own Flatpak both come first and both need their uninstall
// command; only the location text tells the two apart.
TEST(PackageOwnership, OnlyWhatLiesOutsideTheHomeIsAnAdministratorsToRemove) {
    XdgSystem s;
    s.flatpak("org.example.Flat", "Flat");
    s.flatpak("org.example.Mine", "Mine", /*user_install=*/true);
    const struct {
        const char* query;
        std::string path;
        const char* location;
        const char* command;
    } cases[] = {
        {"flat", s.sys("/var/lib/flatpak/app/org.example.Flat").string(), "System Package (sudo required)",
         "flatpak uninstall -- org.example.Flat"},
        {"mine", s.user(".local/share/flatpak/app/org.example.Mine").string(), "Application",
         "flatpak uninstall -- org.example.Mine"},
    };
    for (const auto& c : cases) {
        const auto leftovers = scan_app_remnants(places::process_call(), c.query, "en");
        ASSERT_TRUE(leftovers) << c.query;
        ASSERT_FALSE(leftovers->remnants.empty()) << c.query;
        const auto& app = leftovers->remnants.front();
        EXPECT_EQ(app.path, c.path);
        EXPECT_EQ(app.location, c.location);
        EXPECT_TRUE(app.needs_sudo) << c.query;  // its command removes it, not the Trash
        // Exactly one command, built from the Flatpak id and not from the query.
        EXPECT_EQ(leftovers->sudo_commands, std::vector<std::string>{c.command});
    }
}

// A package whose three files are 50000 bytes each, plus two user entries for the same program,
// must show as one application sized by the package's files.
TEST(PackageOwnership, AUsersCopyOfAPackagedEntryShowsThePackage) {
    XdgSystem s;
    s.package("chromium", {"/usr/share/applications/chromium.desktop", "/usr/bin/chromium", "/usr/lib/chromium/chrome"}, 50000);
    // Rewrites the program at the same 50000 bytes, so all three package files keep one size.
    XdgSystem::program(s.sys("/usr/bin/chromium"), 50000);
    s.system_entry("chromium.desktop", XdgSystem::entry("Chromium", "/usr/bin/chromium %U"));
    // One copy under the same id, one under another id starting the same program.
    s.user_entry("chromium.desktop", XdgSystem::entry("Chromium", "/usr/bin/chromium --incognito %U"));
    s.user_entry("my-browser.desktop", XdgSystem::entry("My Browser", "chromium --new-window"));
    // A fixed time, so the scan's result does not depend on when the test runs.
    const auto apps = scan_app_usage_at(places::process_call(), 1750000000);
    // The user's copy under the same id and the entry under another id both fold into the
    // package's application.
    ASSERT_EQ(apps.size(), 1u);
    const auto& app = apps.front();
    EXPECT_EQ(app.name, "Chromium");
    EXPECT_EQ(app.path, s.sys("/usr/share/applications/chromium.desktop").string());
    std::vector<std::string> files;
    for (const char* f : {"/usr/share/applications/chromium.desktop", "/usr/bin/chromium", "/usr/lib/chromium/chrome"}) {
        files.push_back(s.sys(f).string());
    }
    // The size is whatever regular_files_usage reports for the three package files, not a sum of
    // the entries.
    EXPECT_EQ(app.size_bytes, storage::regular_files_usage(files));
    ASSERT_TRUE(app.origin);
    EXPECT_EQ(app.origin->kind, "package");
    EXPECT_EQ(app.origin->remove_command, "apt remove -- chromium");
}

// Words that only mean something on a Mac, in any of the page's languages.
bool mac_word(const std::string& text) {
    // Case-insensitive English words between word boundaries; the other languages' words below are
    // found by plain substring search instead.
    static const std::regex words(R"(\b(bundles?|launch agents?|mac|macos|finder|simulators?|xcode|ios|library)\b)",
                                  std::regex::icase);
    static constexpr std::string_view kOthers[] = {"シミュレーター", "バンドル", "시뮬레이터", "번들", "模擬器", "套件組合"};
    // True when the text holds an English Mac word or any of the listed words in the other
    // languages.
    return std::regex_search(text, words) ||
           std::ranges::any_of(kOthers, [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// Collects every label and description of the xdg layout, in all four languages, plus the location
// texts of real remnant rows, and checks none of them uses a Mac-only word.
TEST(PackageOwnership, TextsOfTheLinuxLayoutHoldNoMacOnlyWords) {
    std::vector<std::string> texts;
    auto add = [&](const Label* label) {
        // Some places carry no label, so a null one adds nothing.
        if (label == nullptr) return;
        // Every language of a label is checked; a missing translation is skipped.
        for (const char* t : {label->en, label->ja, label->ko, label->zh_tw}) {
            if (t != nullptr) texts.emplace_back(t);
        }
    };
    const auto& layout = places::xdg();
    for (const auto& place : layout.places) {
        add(place.label);
        add(&place.description);
    }
    for (const auto& place : layout.remnant_places) add(place.label);
    for (const auto& place : layout.remnant_system_places) add(place.label);
    add(layout.bundle_label);

    // A browser with a user entry, an autostart entry, config, cache and an AppImage, so the
    // remnant scans reach as many kinds of location text as these queries can.
    XdgSystem s;
    browser(s, "chromium");
    s.user_entry("chromium.desktop", XdgSystem::entry("Chromium", "/usr/bin/chromium --incognito %U"));
    write_file(s.user(".config/autostart/chromium.desktop"), XdgSystem::entry("Chromium", "chromium"));
    write_sized(s.user(".config/chromium/x"), 100);
    write_sized(s.user(".cache/chromium/x"), 100);
    XdgSystem::program(s.user("Applications/Tool.AppImage"));
    // Each pair of language and query adds its rows' location texts to the list.
    for (const char* lang : {"en", "ja", "ko", "zh-TW"}) {
        for (const char* query : {"chromium", "tool"}) {
            const auto leftovers = scan_app_remnants(places::process_call(), query, lang);
            ASSERT_TRUE(leftovers) << query;
            for (const auto& r : leftovers->remnants) texts.push_back(r.location);
        }
    }
    // Each collected text is reported on its own when it fails.
    for (const auto& t : texts) EXPECT_FALSE(mac_word(t)) << t;
    // The check itself finds what it is for.
    for (const auto* label : {&places::labels::kAppBundle, &places::labels::kLaunchAgents}) EXPECT_TRUE(mac_word(label->en));
}

}  // namespace
}  // namespace pocavel::apps
