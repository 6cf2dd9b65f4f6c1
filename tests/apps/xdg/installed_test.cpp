/*
 * Tests how installed_apps classifies what is installed. Each case builds a fresh XdgSystem
 * holding one application and checks the kind, id, path and essential flag of the single result.
 * The path is the installed thing: a package's entry, a Flatpak or snap folder, or an AppImage
 * rather than the entry that starts it. A second test checks that entries the desktop would hide,
 * and a user entry shadowing a system one, give no application.
 */
#include "apps/xdg/installed.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "apps/xdg_fixture.hpp"
#include "places/call.hpp"

// What kind of installation an application is decides what it may become: a package manager's
// (refused with its command), the user's own (movable to the Trash) or nobody's.

namespace pocavel::apps::xdg {
namespace {

using namespace pocavel::testing;

TEST(InstallKind, EachEntryIsTakenForWhatInstalledIt) {
    struct Case {
        const char* what;
        // Builds the case's one application on the fresh system.
        std::function<void(XdgSystem&)> setup;
        AppKind kind;
        std::string id;
        // Where the application stands, relative to the system root ("/...") or HOME ("~/...").
        std::string path;
        // Set only by the first case, whose package has priority important.
        bool essential = false;
    };
    const Case cases[] = {
        {"a package's entry, found by the package's list",
         [](XdgSystem& s) {
             // Priority important makes this package essential, as required and important do in
             // the status reader.
             s.package("editor", {"/usr/share/applications/editor.desktop", "/usr/bin/editor"}, 100, "important");
             s.system_entry("editor.desktop", XdgSystem::entry("Editor", "editor"));
         },
         AppKind::package, "editor", "/usr/share/applications/editor.desktop", true},
        {"an entry named unlike its package, found through every list",
         [](XdgSystem& s) {
             // The entry's name matches no package, so its owner is found by searching every
             // installed package's list.
             s.package("suite-core", {"/usr/share/applications/org.example.Writer.desktop"});
             s.system_entry("org.example.Writer.desktop", XdgSystem::entry("Writer", "swriter"));
         },
         AppKind::package, "suite-core", "/usr/share/applications/org.example.Writer.desktop"},
        {"a system entry no package lists",
         [](XdgSystem& s) { s.system_entry("byhand.desktop", XdgSystem::entry("By Hand", "byhand")); },
         AppKind::other, "", "/usr/share/applications/byhand.desktop"},
        {"a removed package's leftover list does not claim its entry",
         [](XdgSystem& s) {
             // The package is in config-files state only, so its leftover list claims nothing and
             // the entry belongs to nobody.
             s.package("gone", {"/usr/share/applications/gone.desktop"}, 100, "optional", "deinstall ok config-files");
             s.system_entry("gone.desktop", XdgSystem::entry("Gone", "gone"));
         },
         AppKind::other, "", "/usr/share/applications/gone.desktop"},
        {"a Flatpak of the system", [](XdgSystem& s) { s.flatpak("org.example.Flat", "Flat"); }, AppKind::flatpak,
         "org.example.Flat", "/var/lib/flatpak/app/org.example.Flat"},
        {"a Flatpak of the user's", [](XdgSystem& s) { s.flatpak("org.example.Mine", "Mine", true); }, AppKind::flatpak,
         "org.example.Mine", "~/.local/share/flatpak/app/org.example.Mine"},
        {"an entry naming a Flatpak id that climbs out names no folder",
         [](XdgSystem& s) {
             // The kind comes from X-Flatpak and the id is kept as written, but the path stays the
             // entry itself because the id names no folder.
             s.user_entry("odd.desktop", XdgSystem::entry("Odd", "odd", "X-Flatpak=../../..\n"));
         },
         AppKind::flatpak, "../../..", "~/.local/share/applications/odd.desktop"},
        {"a snap", [](XdgSystem& s) { s.snap("firefox", {101}); }, AppKind::snap, "firefox", "/snap/firefox"},
        {"an entry starting an AppImage",
         [](XdgSystem& s) {
             XdgSystem::program(s.user("Apps/Tool.AppImage"));
             // An entry that starts an AppImage reports the AppImage's path, not the entry's.
             s.user_entry("tool.desktop", XdgSystem::entry("Tool", s.user("Apps/Tool.AppImage").string()));
         },
         AppKind::appimage, "", "~/Apps/Tool.AppImage"},
        {"an AppImage in ~/Applications with no entry",
         [](XdgSystem& s) { XdgSystem::program(s.user("Applications/Bare.AppImage")); }, AppKind::appimage, "",
         "~/Applications/Bare.AppImage"},
        {"the user's own entry for a script",
         [](XdgSystem& s) {
             XdgSystem::program(s.user(".local/bin/script"));
             // A user entry for a plain script is a user_entry and keeps the entry's own path.
             s.user_entry("script.desktop", XdgSystem::entry("Script", s.user(".local/bin/script").string()));
         },
         AppKind::user_entry, "", "~/.local/share/applications/script.desktop"},
    };
    for (const auto& c : cases) {
        // A fresh root and home per case, so exactly one application exists.
        XdgSystem system;
        c.setup(system);
        const auto apps = installed_apps(places::process_call(), "en");
        // Asserting the size first keeps front() on a non-empty result.
        ASSERT_EQ(apps.size(), 1u) << c.what;
        const auto& app = apps.front();
        // Case paths starting with ~/ are resolved under the home; all others are resolved under
        // the system root.
        const std::string where = c.path.starts_with("~/") ? system.user(c.path.substr(2)).string() : system.sys(c.path).string();
        EXPECT_EQ(app.kind, c.kind) << c.what;
        EXPECT_EQ(app.id, c.id) << c.what;
        EXPECT_EQ(app.path, where) << c.what;
        EXPECT_EQ(app.essential, c.essential) << c.what;
    }
}

// Each entry is dropped for its own reason: Hidden, NoDisplay, OnlyShowIn naming only KDE, a
// TryExec program that is not found, Type=Link, and no [Desktop Entry] group.
TEST(InstallKind, LeavesOutWhatTheDesktopWouldNotOffer) {
    XdgSystem s;
    s.system_entry("hidden.desktop", XdgSystem::entry("Hidden", "hidden", "Hidden=true\n"));
    s.system_entry("nodisplay.desktop", XdgSystem::entry("NoDisplay", "nodisplay", "NoDisplay=true\n"));
    s.system_entry("kde.desktop", XdgSystem::entry("KDE only", "kde", "OnlyShowIn=KDE;\n"));
    s.system_entry("tryexec.desktop", XdgSystem::entry("Missing", "missing", "TryExec=missing-tool\n"));
    s.system_entry("link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
    s.system_entry("broken.desktop", "Type=Application\nName=No group\n");
    // The user's entry of the same id hides the system's, even when it hides the application.
    s.system_entry("shadowed.desktop", XdgSystem::entry("Shadowed", "shadowed"));
    s.user_entry("shadowed.desktop", XdgSystem::entry("Shadowed", "shadowed", "Hidden=true\n"));
    // No entry here, the system's shadowed one included, may give an application.
    EXPECT_TRUE(installed_apps(places::process_call(), "en").empty());
}

}  // namespace
}  // namespace pocavel::apps::xdg
