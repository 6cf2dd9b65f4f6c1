/*
 * Exercises the xdg side of the application scans against an XdgSystem fixture. It covers listing
 * applications with their sizes, origins, last use and advice, naming one application's leftovers,
 * grouping orphaned data, and finding deep caches. Each test lays out packages with their dpkg
 * file lists, desktop entries, Flatpaks, snaps and AppImages with the fixture's helpers, then runs
 * a scan through places::process_call(). Sizes are checked against storage::get_dir_size of
 * exactly the files that should count, so block rounding agrees. Last use comes from GNOME Shell
 * state, a KDE activity database, recently-used.xbel or access times, and one test sets all of
 * them up to show which wins.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "apps/app_remnants.hpp"
#include "apps/app_usage.hpp"
#include "apps/deep_caches.hpp"
#include "apps/orphaned_data.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "storage/sizing.hpp"
#include "xdg_fixture.hpp"
#include "places/call.hpp"

// The application scans on the xdg home layout: desktop entries backed by packages, Flatpaks,
// snaps and AppImages, a fixture system below POCAVEL_SYSTEM_ROOT and a fixture HOME.

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

// kNow is the fixed current time for every scan, 2025-06-15 15:06:40 UTC. kDay is one day in
// seconds.
constexpr std::int64_t kNow = 1750000000;
constexpr std::int64_t kDay = 86400;

// Keys the list by display name. A later application with the same name replaces an earlier one,
// so counts taken from this map are counts of distinct names.
std::map<std::string, types::AppUsageInfo> by_name(const std::vector<types::AppUsageInfo>& list) {
    std::map<std::string, types::AppUsageInfo> out;
    for (const auto& a : list) out[a.name] = a;
    return out;
}

// Size in whole blocks, as the scans measure it. value() throws if no size comes back, which fails
// the test.
std::uint64_t du(const fs::path& p) { return storage::get_dir_size(p.string()).value(); }

// XdgSystem supplies the helpers that lay out the fixture system and home, such as package,
// system_entry, flatpak, snap, program, user and sys.
class XdgApps : public ::testing::Test, protected XdgSystem {};

TEST_F(XdgApps, ListsEachKindWithTheSizeThatMeansSomething) {
    // A package: its entry, its program and two data files, one also reached through a hard link;
    // the folders it lists count nothing of their own.
    package("chromium", {"/usr/share/applications/chromium.desktop", "/usr/bin/chromium", "/usr/lib/chromium/",
                         "/usr/lib/chromium/chrome", "/usr/lib/chromium/resources.pak"},
            50000);
    // A hard link to chrome, added to the package's list, must not be counted a second time.
    fs::create_hard_link(sys("/usr/lib/chromium/chrome"), sys("/usr/lib/chromium/chrome-link"));
    write_file(sys("/var/lib/dpkg/info/chromium:amd64.list"),
               read_file(sys("/var/lib/dpkg/info/chromium:amd64.list")) + "/usr/lib/chromium/chrome-link\n");
    // The Japanese name and comment are the ones used when the scan asks for ja.
    system_entry("chromium.desktop", entry("Chromium", "/usr/bin/chromium %U",
                                           "Name[ja]=クロミウム\nComment=Browse the web\nComment[ja]=ウェブを見る\n"));
    // The entry's name says nothing of the package that installed it.
    package("gnome-terminal", {"/usr/share/applications/org.gnome.Terminal.desktop", "/usr/bin/gnome-terminal"},
            20000, "optional");
    system_entry("org.gnome.Terminal.desktop", entry("Terminal", "gnome-terminal", "Categories=GNOME;System;TerminalEmulator;\n"));
    // Removed but not purged: its list no longer makes it the owner.
    package("gone", {"/usr/share/applications/gone.desktop"}, 1000, "optional", "deinstall ok config-files");
    system_entry("gone.desktop", entry("Gone", "gone"));
    // An entry in /usr/local with no package behind it is kind other and has no remove command.
    write_file(sys("/usr/local/share/applications/byhand.desktop"), entry("By Hand", "byhand"));
    auto flat = flatpak("org.example.Flat", "Flat");
    // One system-wide and one per-user Flatpak, each sized as the folder the helper returns.
    auto mine = flatpak("org.example.Mine", "Mine", /*user_install=*/true);
    // Two snap revisions: the size adds both .snap files, while the path is /snap/firefox.
    snap("firefox", {101, 102});
    // Tool's AppImage takes its name from the entry that runs it, quoted path and all. Bare has no
    // entry and is named after its file.
    program(user("Applications/Tool-1.2.AppImage"), 70000);
    program(user("Applications/Bare.AppImage"), 60000);
    user_entry("appimagekit-tool.desktop", entry("Tool", "\"" + user("Applications/Tool-1.2.AppImage").string() + "\" %U"));
    // A program in ~/.local/bin with its own entry is kind desktop-entry, sized as the entry plus
    // the program.
    program(user(".local/bin/script"), 3000);
    user_entry("script.desktop", entry("My Script", user(".local/bin/script").string()));

    const auto list = scan_app_usage_at(places::process_call(), kNow, "ja");
    const auto apps = by_name(list);
    // Ten names: Chromium, Terminal, Gone, By Hand, Flat, Mine, firefox, Tool, Bare and My Script.
    EXPECT_EQ(apps.size(), 10u);
    EXPECT_EQ(apps.at("Gone").origin->kind, "other");

    const auto& chromium = apps.at("クロミウム");
    EXPECT_EQ(chromium.path, sys("/usr/share/applications/chromium.desktop").string());
    EXPECT_EQ(chromium.bundle_id, "chromium");
    EXPECT_EQ(chromium.description, "ウェブを見る");
    // Chromium's size is the entry, its program and the two data files. The listed folder and the
    // hard link add nothing.
    std::uint64_t blocks = 0;
    for (const char* f : {"/usr/share/applications/chromium.desktop", "/usr/bin/chromium", "/usr/lib/chromium/chrome",
                          "/usr/lib/chromium/resources.pak"}) {
        blocks += du(sys(f));
    }
    EXPECT_EQ(chromium.size_bytes, blocks);
    ASSERT_TRUE(chromium.origin);
    EXPECT_EQ(chromium.origin->kind, "package");
    // The remove command gives the package name after --.
    EXPECT_EQ(chromium.origin->remove_command, "apt remove -- chromium");

    // Each row gives the kind, path, size and remove command one application should have. Only the
    // package, flatpak and snap rows expect a command.
    struct Expected {
        std::string name, kind, path;
        std::uint64_t size;
        std::optional<std::string> command;
    } expected[] = {
        {"Terminal", "package", sys("/usr/share/applications/org.gnome.Terminal.desktop").string(),
         du(sys("/usr/share/applications/org.gnome.Terminal.desktop")) + du(sys("/usr/bin/gnome-terminal")),
         "apt remove -- gnome-terminal"},
        {"By Hand", "other", sys("/usr/local/share/applications/byhand.desktop").string(),
         du(sys("/usr/local/share/applications/byhand.desktop")), std::nullopt},
        {"Flat", "flatpak", flat.string(), du(flat), "flatpak uninstall -- org.example.Flat"},
        {"Mine", "flatpak", mine.string(), du(mine), "flatpak uninstall -- org.example.Mine"},
        {"firefox", "snap", sys("/snap/firefox").string(),
         du(sys("/var/lib/snapd/snaps/firefox_101.snap")) + du(sys("/var/lib/snapd/snaps/firefox_102.snap")),
         "snap remove -- firefox"},
        {"Tool", "appimage", user("Applications/Tool-1.2.AppImage").string(), du(user("Applications/Tool-1.2.AppImage")),
         std::nullopt},
        {"Bare", "appimage", user("Applications/Bare.AppImage").string(), du(user("Applications/Bare.AppImage")),
         std::nullopt},
        {"My Script", "desktop-entry", user(".local/share/applications/script.desktop").string(),
         du(user(".local/share/applications/script.desktop")) + du(user(".local/bin/script")), std::nullopt},
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(apps.contains(e.name)) << e.name;
        const auto& app = apps.at(e.name);
        EXPECT_EQ(app.origin->kind, e.kind) << e.name;
        EXPECT_EQ(app.path, e.path) << e.name;
        EXPECT_EQ(app.size_bytes, e.size) << e.name;
        // Every size must also be positive, so two zero sums cannot agree by accident.
        EXPECT_GT(app.size_bytes, 0u) << e.name;
        EXPECT_EQ(app.origin->remove_command, e.command) << e.name;
    }
    EXPECT_EQ(apps.at("Flat").bundle_id, "org.example.Flat");
    // Bare has no identifier, while Flat's identifier is its Flatpak application id.
    EXPECT_FALSE(apps.at("Bare").bundle_id);

    // English asks for the untranslated name; the record gains its keys after the macOS ones.
    auto english = by_name(scan_app_usage_at(places::process_call(), kNow, "en"));
    EXPECT_TRUE(english.contains("Chromium"));
    EXPECT_EQ(english.at("Chromium").description, "Browse the web");
    Json j = english.at("Chromium");
    std::vector<std::string> keys;
    // The list checks the keys' order as well as their set, which relies on Json keeping insertion
    // order.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size_bytes", "last_used", "days_unused", "bundle_id",
                                              "description", "safety", "kind", "last_used_source", "remove_command"}));
}

// The package of an entry is the one whose file list names the entry, whether the entry's name,
// its program, its icon or nothing at all points to it; a package merely named like the icon does
// not count.
TEST_F(XdgApps, FindsThePackageWhoseListNamesTheEntry) {
    // In each case the package's list names only the entry file, while the entry's program or icon
    // may point elsewhere.
    struct Case {
        std::string package, id, exec, extra;
    } cases[] = {
        {"tiled", "org.mapeditor.Tiled.desktop", "tiled-bin", ""},                  // the id's last part
        {"photo-tool", "org.example.Viewer.desktop", "viewer", "Icon=photo-tool\n"},  // the icon
        {"vim-common", "vim.desktop", "vim %F", "Icon=gvim\n"},                      // nothing: every list
    };
    package("gvim", {"/usr/bin/gvim"});
    package("vim", {"/usr/bin/vim"});
    // gvim and vim own the program and icon names that vim.desktop mentions, yet neither list
    // names the entry, so vim-common must still win.
    for (const auto& c : cases) {
        package(c.package, {"/usr/share/applications/" + c.id});
        system_entry(c.id, entry(c.package, c.exec, c.extra));
    }
    const auto apps = by_name(scan_app_usage_at(places::process_call(), kNow, "en"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(apps.contains(c.package));
        const auto& app = apps.at(c.package);
        EXPECT_EQ(app.origin->kind, "package");
        EXPECT_EQ(app.origin->remove_command, "apt remove -- " + c.package);
        // The size is the entry file alone, since that is all each case's package lists.
        EXPECT_EQ(app.size_bytes, du(sys("/usr/share/applications/" + c.id)));
    }
}

TEST_F(XdgApps, SkipsEntriesTheDesktopWouldNotShowAndLetsTheFirstIdWin) {
    // present exists in /usr/bin, so TryExec finds it both by name and by absolute path.
    program(sys("/usr/bin/present"));
    struct Case {
        const char* id;
        std::string text;
        bool listed;
    } cases[] = {
        {"plain.desktop", entry("Plain", "plain"), true},
        {"link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n", false},
        {"hidden.desktop", entry("Hidden", "x", "Hidden=true\n"), false},
        {"nodisplay.desktop", entry("NoDisplay", "x", "NoDisplay=true\n"), false},
        {"kde.desktop", entry("KdeOnly", "x", "OnlyShowIn=KDE;\n"), false},
        {"notgnome.desktop", entry("NotGnome", "x", "NotShowIn=GNOME;\n"), false},
        {"gnome.desktop", entry("GnomeOnly", "x", "OnlyShowIn=GNOME;\n"), true},
        {"tryexec-missing.desktop", entry("TryMissing", "x", "TryExec=absent-program\n"), false},
        {"tryexec-present.desktop", entry("TryPresent", "x", "TryExec=present\n"), true},
        {"tryexec-absolute.desktop", entry("TryAbsolute", "x", "TryExec=/usr/bin/present\n"), true},
    };
    // Each case goes into the system applications folder under its own id.
    for (const auto& c : cases) system_entry(c.id, c.text);
    // A subfolder's entries get its name in their id; the user's copy of an id hides the system's.
    system_entry("kde4/sub.desktop", entry("Sub", "sub"));
    system_entry("masked.desktop", entry("Masked", "masked"));
    user_entry("masked.desktop", entry("Masked", "masked", "Hidden=true\n"));
    system_entry("override.desktop", entry("System Copy", "override"));
    user_entry("override.desktop", entry("User Copy", "override"));
    // XDG_DATA_DIRS decides where system entries are looked for.
    write_file(sys("/opt/share/applications/opt.desktop"), entry("Opt", "opt"));

    auto apps = by_name(scan_app_usage_at(places::process_call(), kNow, "en"));
    for (const auto& c : cases) {
        // Reads each case's display name from its text, from just after Name= to the end of that
        // line.
        const auto at = c.text.find("Name=") + 5;
        const std::string name = c.text.substr(at, c.text.find('\n', at) - at);
        EXPECT_EQ(apps.contains(name), c.listed) << c.id;
    }
    // The subfolder kde4 is joined to the id with a dash, giving kde4-sub.
    EXPECT_EQ(apps.at("Sub").bundle_id, "kde4-sub");
    // The user's Hidden copy removes Masked altogether. The user's override replaces the system
    // copy and shows as a plain desktop-entry.
    EXPECT_FALSE(apps.contains("Masked"));
    EXPECT_FALSE(apps.contains("System Copy"));
    EXPECT_EQ(apps.at("User Copy").origin->kind, "desktop-entry");
    // Before the variable is set, /opt/share is not searched.
    EXPECT_FALSE(apps.contains("Opt"));

    // The variable replaces the default folders rather than adding to them, so Plain from
    // /usr/share disappears. /opt/share is found below the fixture system root.
    ScopedEnv dirs("XDG_DATA_DIRS", "/opt/share");
    apps = by_name(scan_app_usage_at(places::process_call(), kNow, "en"));
    EXPECT_TRUE(apps.contains("Opt"));
    EXPECT_FALSE(apps.contains("Plain"));
}

// Formats a time as the xbel file writes it: UTC with a fixed six-digit fraction.
std::string xbel_time(std::int64_t at) {
    return text::utc_time(static_cast<std::time_t>(at), "%Y-%m-%dT%H:%M:%S.123456Z");
}

TEST_F(XdgApps, TakesLastUseFromTheBestSourceAndRatesByIt) {
    // Every program exists and was last accessed 200 days ago, the date used when no other source
    // knows the application.
    for (const char* name : {"gnome", "kde", "recent", "atime", "never", "settings", "required"}) {
        program(sys(std::string("/usr/bin/") + name));
        accessed(sys(std::string("/usr/bin/") + name), kNow - 200 * kDay);
    }
    system_entry("gnome.desktop", entry("Gnome", "gnome"));
    system_entry("kde.desktop", entry("Kde", "kde"));
    system_entry("recent.desktop", entry("Recent", "recent"));
    system_entry("atime.desktop", entry("Atime", "atime"));
    // Never runs a program that does not exist, so it has no access time either.
    system_entry("never.desktop", entry("Never", "/usr/bin/missing-program"));
    system_entry("settings.desktop", entry("Settings", "settings", "Categories=GTK;Settings;\n"));
    // Required's package, added next, has priority important, which keeps its advice important
    // despite 200 idle days.
    system_entry("required.desktop", entry("Required", "required"));
    package("required", {"/usr/share/applications/required.desktop"}, 1000, "important");
    // Future appears in the GNOME Shell state with a last-seen time one second after now.
    auto future_flatpak = flatpak("org.example.Future", "Future");

    // GNOME Shell knows Gnome (90 days ago) and Kde; KDE knows Kde and Recent; the recently-used
    // list knows Recent (by its name) and Atime's program under another name of no application.
    write_file(user(".local/share/gnome-shell/application_state"),
               "<?xml version=\"1.0\"?>\n<application-state>\n  <context id=\"\">\n"
               "    <application id=\"gnome.desktop\" open-window-count=\"0\" score=\"5\" last-seen=\"" +
                   std::to_string(kNow - 90 * kDay) + "\"/>\n"
               "    <application id=\"kde.desktop\" score=\"1\" last-seen=\"" + std::to_string(kNow - 5 * kDay) + "\"/>\n"
               "    <application id=\"org.example.Future.desktop\" last-seen=\"" + std::to_string(kNow + 1) + "\"/>\n"
               "  </context>\n</application-state>\n");
    // In KDE's table, targettedResource names the application either as applications:kde or with
    // .desktop. Kde has two rows, at 91 and 92 days.
    const fs::path db = user(".local/share/kactivitymanagerd/resources/database");
    fs::create_directories(db.parent_path());
    const std::string sql =
        "CREATE TABLE ResourceScoreCache (usedActivity TEXT, initiatingAgent TEXT, targettedResource TEXT, "
        "scoreType INTEGER, cachedScore FLOAT, firstUpdate INTEGER, lastUpdate INTEGER);"
        "INSERT INTO ResourceScoreCache VALUES ('a', 'x', 'applications:kde', 0, 1.0, 1, " + std::to_string(kNow - 91 * kDay) + ");"
        "INSERT INTO ResourceScoreCache VALUES ('b', 'x', 'applications:kde', 0, 1.0, 1, " + std::to_string(kNow - 92 * kDay) + ");"
        "INSERT INTO ResourceScoreCache VALUES ('a', 'x', 'applications:recent.desktop', 0, 1.0, 1, " +
        std::to_string(kNow - 3 * kDay) + ");";
    // sqlite3_exec runs all three statements in one call, and the handle is closed before the scan
    // opens the file.
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
    // KDE knows Kde too, but GNOME Shell comes first; Recent's KDE date wins over the list's.
    write_file(user(".local/share/recently-used.xbel"),
               "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
               "<bookmark href=\"file:///a.txt\"><info><metadata><bookmark:applications>\n"
               "<bookmark:application name=\"Recent\" exec=\"&apos;recent %u&apos;\" modified=\"" + xbel_time(kNow - 400 * kDay) +
               "\" count=\"1\"/>\n"
               "<bookmark:application name=\"Something\" exec=\"&apos;atime %u&apos;\" modified=\"" + xbel_time(kNow - 10 * kDay) +
               "\" count=\"1\"/>\n"
               "</bookmark:applications></metadata></info></bookmark>\n</xbel>\n");

    // GNOME Shell is consulted before KDE, KDE before recently-used, and the access time last.
    // Atime is found through its program atime, although the xbel file calls it Something.
    auto apps = by_name(scan_app_usage_at(places::process_call(), kNow, "en"));
    // Never has no source and no access time, so it gets no days and caution. Future's date lies
    // after now, so it gets a last_used but no days_unused, and caution.
    struct Case {
        const char* name;
        std::optional<std::uint64_t> days;
        std::optional<std::string> source;
        const char* safety;
    } cases[] = {
        {"Gnome", 90, "gnome-shell", "important"},
        {"Kde", 5, "gnome-shell", "important"},
        {"Recent", 3, "kde", "important"},
        {"Atime", 10, "recently-used", "important"},  // by its program's name
        {"Never", std::nullopt, std::nullopt, "caution"},
        {"Settings", 200, "access-time", "important"},  // the desktop's own tool
        {"Required", 200, "access-time", "important"},  // a package of priority important
        {"Future", std::nullopt, "gnome-shell", "caution"},
    };
    // Settings and Required stay important at 200 days because of the Settings category and the
    // package priority.
    for (const auto& c : cases) {
        ASSERT_TRUE(apps.contains(c.name)) << c.name;
        const auto& app = apps.at(c.name);
        EXPECT_EQ(app.days_unused, c.days) << c.name;
        EXPECT_EQ(app.origin->last_used_source, c.source) << c.name;
        EXPECT_EQ(app.safety, std::string(c.safety)) << c.name;
    }
    // 90 days before kNow falls on 2025-03-17.
    EXPECT_EQ(apps.at("Gnome").last_used, "2025-03-17");
    EXPECT_TRUE(apps.at("Future").last_used.has_value());

    // Without a source the access time decides, and at 91 days the advice turns.
    fs::remove(user(".local/share/gnome-shell/application_state"));
    // With the GNOME state removed, Gnome's access time decides. At 91 days it is past the 90
    // within which the advice stays important.
    accessed(sys("/usr/bin/gnome"), kNow - 91 * kDay);
    apps = by_name(scan_app_usage_at(places::process_call(), kNow, "en"));
    EXPECT_EQ(apps.at("Gnome").days_unused, 91u);
    EXPECT_EQ(apps.at("Gnome").origin->last_used_source, "access-time");
    EXPECT_EQ(apps.at("Gnome").safety, "caution");
}

// Reduces a remnant scan to (path, needs_sudo) pairs in the order reported.
std::vector<std::pair<std::string, bool>> found(const types::AppScanResult& result) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& r : result.remnants) out.emplace_back(r.path, r.needs_sudo);
    return out;
}

TEST_F(XdgApps, LeftoversMatchWholeNamesAndLeaveWhatAnotherApplicationClaims) {
    package("code", {"/usr/share/applications/code.desktop", "/usr/share/code/code"}, 20000);
    // Code's window class Code and its program /usr/share/code/code both tie folders named code to
    // it.
    system_entry("code.desktop", entry("Visual Studio Code", "/usr/share/code/code --unity-launch %F", "StartupWMClass=Code\n"));
    // Another application that also answers to "electron".
    system_entry("slack.desktop", entry("Slack", "slack", "StartupWMClass=shared-wm\n"));
    // Other runs shared-wm, which is Slack's window class, so .config/shared-wm is claimed twice
    // and is left out of Slack's leftovers.
    system_entry("other.desktop", entry("Other", "shared-wm"));
    snap("firefox", {7});
    fs::create_directories(sys("/var/snap/firefox/common"));

    // Only whole-name folders belong to Code, so Codes, mycode and vscode-extensions-backup do
    // not. The update, shared-wm, slack and firefox paths feed the later queries.
    for (const char* p : {".config/Code/User/settings.json", ".cache/code/c", ".local/share/code/d", ".local/state/Code/s",
                          ".config/vscode-extensions-backup/x", ".config/Codes/x", ".config/mycode/x", ".config/update/x",
                          ".config/shared-wm/x", ".config/slack/x", "snap/firefox/common/f", ".cache/firefox/f"}) {
        write_sized(user(p), 5000);
    }
    // An autostart entry whose Exec runs code belongs to Code, but other.desktop does not.
    write_file(user(".config/autostart/code-helper.desktop"), entry("Helper", "code --background"));
    write_file(user(".config/autostart/other.desktop"), entry("Other", "other"));

    // app_name keeps the query exactly as given, blanks included, while bundle_id is the matched
    // id code.
    auto code = scan_app_remnants(places::process_call(), "  Code ", "en").value();
    EXPECT_EQ(code.app_name, "  Code ");
    EXPECT_EQ(code.bundle_id, "code");
    EXPECT_EQ(found(code), (std::vector<std::pair<std::string, bool>>{
                               {sys("/usr/share/applications/code.desktop").string(), true},
                               {user(".config/Code").string(), true},
                               {user(".cache/code").string(), false},
                               {user(".local/share/code").string(), true},
                               {user(".local/state/Code").string(), true},
                               {user(".config/autostart/code-helper.desktop").string(), true},
                           }));
    // The package-owned entry needs sudo. Among these remnants, needs_sudo is false only for the
    // cache.
    EXPECT_EQ(code.remnants[0].location, "System Package (sudo required)");
    // Installed: only the cache may go; the rest is listed with why.
    EXPECT_EQ(code.remnants[1].location, "Preferences (app still installed)");
    EXPECT_EQ(code.remnants[2].location, "Cache");
    EXPECT_EQ(code.remnants[1].description, ".config/Code");
    EXPECT_EQ(code.remnants[1].size_bytes, du(user(".config/Code")));
    EXPECT_EQ(code.remnants[5].location, "Autostart Entries");
    // The autostart entry counts zero bytes, and total_size is the sum of the remnant sizes.
    EXPECT_EQ(code.remnants[5].size_bytes, 0u);
    // The package removal appears once in sudo_commands.
    EXPECT_EQ(code.sudo_commands, (std::vector<std::string>{"sudo apt remove -- code"}));
    std::uint64_t total = 0;
    for (const auto& r : code.remnants) total += r.size_bytes;
    EXPECT_EQ(code.total_size, total);

    // The same application found by its window class; a name another application claims stays.
    EXPECT_EQ(found(scan_app_remnants(places::process_call(), "slack", "en").value()),
              (std::vector<std::pair<std::string, bool>>{{sys("/usr/share/applications/slack.desktop").string(), true},
                                                         {user(".config/slack").string(), true}}));

    // For firefox, the snap's mount, the cache, the home snap folder and /var/snap are listed,
    // with Japanese location names for ja.
    auto firefox = scan_app_remnants(places::process_call(), "firefox", "ja").value();
    EXPECT_EQ(found(firefox), (std::vector<std::pair<std::string, bool>>{
                                  {sys("/snap/firefox").string(), true},
                                  {user(".cache/firefox").string(), false},
                                  {user("snap/firefox").string(), true},
                                  {sys("/var/snap/firefox").string(), true},
                              }));
    EXPECT_EQ(firefox.remnants.back().location, "Snap のシステムデータ（要sudo）");
    EXPECT_EQ(firefox.sudo_commands, (std::vector<std::string>{"sudo snap remove -- firefox"}));

    // Generic words and names too short claim nothing; the two-character rule still applies.
    for (const char* query : {"Update", "up"}) {
        auto nothing = scan_app_remnants(places::process_call(), query, "en").value();
        EXPECT_TRUE(nothing.remnants.empty()) << query;
        EXPECT_EQ(nothing.total_size, 0u);
    }
    // A one-character query is refused with a message in two languages.
    EXPECT_EQ(scan_app_remnants(places::process_call(), "u", "en"),
              std::unexpected<std::string>("アプリ名を2文字以上で指定してください / Enter a complete app name"));
}

TEST_F(XdgApps, OrphansAreHomesOfRemovedApplicationsAndFoldersNothingClaims) {
    // Kept is still installed, so its .var/app home is claimed. Gone's home has no Flatpak and
    // becomes an orphan.
    flatpak("org.example.Kept", "Kept");
    snap("firefox", {1});
    package("git", {"/usr/bin/git"});
    // git is claimed both by its package and by the program on disk.
    program(sys("/usr/bin/git"));
    system_entry("code.desktop", entry("Code", "code"));
    // A folder of the same name in /usr/share or /etc/xdg claims ~/.config/sharedthing and
    // ~/.config/xdgthing.
    fs::create_directories(sys("/usr/share/sharedthing"));
    fs::create_directories(sys("/etc/xdg/xdgthing"));
    // The orphans are Gone's Flatpak data, oldsnap, oldtool in four places, and bigger. The rest
    // is claimed by Kept, firefox, git, the code entry, the shared folders, the desktop's own
    // settings, pocavel itself, or a generic word.
    for (const char* p : {".var/app/org.example.Gone/data/f", ".var/app/org.example.Kept/data/f", "snap/oldsnap/1/f",
                          "snap/firefox/1/f", ".config/oldtool/c", ".local/share/oldtool/d", ".cache/oldtool/x",
                          ".local/state/OldTool/s", ".config/git/config", ".config/code/x", ".config/sharedthing/x",
                          ".config/xdgthing/x", ".config/dconf/user", ".config/gtk-3.0/x", ".local/share/keyrings/k",
                          ".config/pocavel/x", ".config/update/x", ".local/share/bigger/x"}) {
        write_sized(user(p), 5000);
    }
    // The extra 90000 bytes put bigger first.
    write_sized(user(".local/share/bigger/y"), 90000);
    // An empty folder under .config is not reported.
    fs::create_directories(user(".config/emptyone"));

    auto orphans = scan_orphaned_data(places::process_call()).value();
    std::vector<std::string> names;
    for (const auto& o : orphans) names.push_back(o.app_name);
    // Largest total comes first: bigger, then oldtool's four folders, then org.example.Gone and
    // oldsnap with one small file each.
    EXPECT_EQ(names, (std::vector<std::string>{"bigger", "oldtool", "org.example.Gone", "oldsnap"}));
    const auto& oldtool = orphans[1];
    // Folders of one name are grouped across config, data, cache and state in that order, and
    // OldTool joins oldtool regardless of case.
    EXPECT_EQ(oldtool.paths, (std::vector<std::string>{user(".config/oldtool").string(), user(".local/share/oldtool").string(),
                                                        user(".cache/oldtool").string(), user(".local/state/OldTool").string()}));
    std::uint64_t total = 0;
    for (const auto& p : oldtool.paths) total += du(p);
    EXPECT_EQ(oldtool.total_size, total);
}

TEST_F(XdgApps, DeepCachesAreElectronAndChromiumCachesBesideSettings) {
    constexpr std::size_t kBig = 2 * 1048576;
    write_sized(user(".config/Code/Cache/data"), kBig);
    // Small's GPUCache holds only 4096 bytes, far below the 1 MiB limit.
    write_sized(user(".config/Code/Small/GPUCache/data"), 4096);
    write_sized(user(".config/chromium/Default/GPUCache/data"), kBig + 8192);
    write_sized(user(".config/chromium/Default/Partitions/x/Code Cache/data"), kBig);  // three levels down
    // For a Flatpak, caches under its config folder count by their own name, and its cache folder
    // counts as Container Caches.
    write_sized(user(".var/app/com.slack.Slack/config/Slack/DawnCache/data"), kBig + 4096);
    write_sized(user(".var/app/com.slack.Slack/cache/data"), kBig + 16384);

    // The order follows size: 16384, 8192, 4096 and 0 bytes above kBig. app_name is the .config
    // folder or the Flatpak id.
    auto items = scan_deep_caches(places::process_call()).value();
    std::vector<std::tuple<std::string, std::string, std::string>> got;
    for (const auto& i : items) got.emplace_back(i.app_name, i.path, i.cache_type);
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, std::string>>{
                       {"com.slack.Slack", user(".var/app/com.slack.Slack/cache").string(), "Container Caches"},
                       {"chromium", user(".config/chromium/Default/GPUCache").string(), "GPUCache"},
                       {"com.slack.Slack", user(".var/app/com.slack.Slack/config/Slack/DawnCache").string(), "DawnCache"},
                       {"Code", user(".config/Code/Cache").string(), "Cache"},
                   }));
}

}  // namespace
}  // namespace pocavel::apps
