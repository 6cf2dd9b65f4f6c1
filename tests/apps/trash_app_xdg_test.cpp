/*
 * Drives trash_app on a temporary root and home built by XdgSystem, through the command line with
 * call() or directly with places::process_call(). The first test sets up one install of each kind
 * and checks each path's exact refusal, that nothing moved and that the deletion log stays empty.
 * The second checks which files an AppImage takes into ~/.local/share/Trash/files. The third links
 * desktop and icon folders to places outside the home and checks that only the AppImage itself
 * goes.
 */
#include <gtest/gtest.h>

#include "apps/trash_app.hpp"
#include "core/json.hpp"
#include "storage/deletion_log.hpp"
#include "xdg_fixture.hpp"
#include "places/call.hpp"

// Moving an application to the Trash on the xdg home layout: only what the user owns and can put
// back goes; what a package manager installed is refused with the command that removes it.

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

// Prefix of every packaged refusal; each case appends its manager's removal command, with "--"
// ending the command's options ahead of the package name or id.
constexpr const char* kPackaged =
    "パッケージ管理で入れたアプリはゴミ箱に入れられんばい。このコマンドで削除してね / "
    "Installed by a package manager; remove it with: ";
// Given whole, with no command, for anything neither packaged nor movable: a by-hand system entry,
// a plain document, a folder, the home itself, and the Pocavel entry and AppImage this test makes.
constexpr const char* kNotMovable =
    "安全のため、ホームフォルダの AppImage と自分のデスクトップエントリだけ削除できるよ / "
    "Only AppImages and your own desktop entries in your home folder can be moved to the Trash";

// Inherits the XdgSystem helpers as protected, so the tests call package, flatpak, snap, user and
// sys unqualified on a temporary root and home.
class XdgTrashApp : public ::testing::Test, protected XdgSystem {
protected:
    // Goes through the command line rather than trash_app: the arguments are the call name and a
    // JSON object whose "path" holds the target, and the result carries exit code, stdout and
    // stderr.
    CliRun call(const fs::path& p) { return run_pocavel({"call", "trash_app", Json{{"path", p.string()}}.dump()}); }
    // Where a moved file is expected, under its plain name in the user's Trash files folder; the
    // checks rely on the name there matching the original.
    fs::path trashed(const std::string& name) const { return user(".local/share/Trash/files") / name; }
};

// Every path here must be refused before anything moves: files of apt, Flatpak and snap installs
// map to their owner's removal command, and the rest get kNotMovable.
TEST_F(XdgTrashApp, RefusesWhatAPackageManagerInstalledWithTheCommandThatRemovesIt) {
    package("code", {"/usr/share/applications/code.desktop", "/usr/share/code/code"});
    const auto flat = flatpak("org.example.Flat", "Flat");
    const auto mine = flatpak("org.example.Mine", "Mine", /*user_install=*/true);
    snap("firefox", {3});
    // A system entry under /usr/local that no package lists is refused as not movable, not as
    // packaged.
    write_file(sys("/usr/local/share/applications/byhand.desktop"), entry("By Hand", "byhand"));
    write_file(user("Documents/a.txt"), "mine");
    user_entry("pocavel.desktop", entry("Pocavel", "pocavel"));
    // A folder with the .AppImage suffix, refused below like the files that are not movable.
    fs::create_directories(user("Applications/Folder.AppImage"));
    program(user("Applications/Pocavel.AppImage"));

    struct Case {
        fs::path path;
        std::string error;
    } cases[] = {
        {sys("/usr/share/applications/code.desktop"), std::string(kPackaged) + "apt remove -- code"},
        {sys("/usr/share/code/code"), std::string(kPackaged) + "apt remove -- code"},
        {flat, std::string(kPackaged) + "flatpak uninstall -- org.example.Flat"},
        {flat / "current", std::string(kPackaged) + "flatpak uninstall -- org.example.Flat"},
        {mine, std::string(kPackaged) + "flatpak uninstall -- org.example.Mine"},
        {user(".local/share/flatpak/exports/share/applications/org.example.Mine.desktop"),
         std::string(kPackaged) + "flatpak uninstall -- org.example.Mine"},
        {sys("/snap/firefox"), std::string(kPackaged) + "snap remove -- firefox"},
        {sys("/var/lib/snapd/snaps/firefox_3.snap"), std::string(kPackaged) + "snap remove -- firefox"},
        {sys("/var/lib/snapd/desktop/applications/firefox_firefox.desktop"), std::string(kPackaged) + "snap remove -- firefox"},
        {sys("/usr/local/share/applications/byhand.desktop"), kNotMovable},
        {user("Documents/a.txt"), kNotMovable},
        {user(".local/share/applications/pocavel.desktop"), kNotMovable},
        {user("Applications/Folder.AppImage"), kNotMovable},
        {user("Applications/Pocavel.AppImage"), kNotMovable},
        {home.path(), kNotMovable},
    };
    // Each case must match the exact message and leave its target in place, so a refusal that
    // still moved something fails.
    for (const auto& c : cases) {
        EXPECT_EQ(trash_app(places::process_call(), c.path.string()), std::unexpected<std::string>(c.error)) << c.path;
        EXPECT_TRUE(fs::exists(c.path)) << c.path;
    }
    // A path that does not exist fails earlier, while it is being resolved, with the system's
    // error text after the message.
    EXPECT_EQ(trash_app(places::process_call(), user("Applications/Missing.AppImage").string()),
              std::unexpected<std::string>("パスの解決に失敗: No such file or directory"));
    EXPECT_TRUE(storage::get_deletion_log().value().empty());  // nothing reached the deletion rules
}

TEST_F(XdgTrashApp, MovesAnAppImageWithTheEntriesThatStartItAndTheirOwnIcons) {
    const fs::path image = user("Applications/Tool.AppImage");
    program(image, 9000);
    user_entry("tool.desktop", entry("Tool", "\"" + image.string() + "\" %U", "Icon=tool\n"));
    user_entry("tool-safe.desktop", entry("Tool (safe mode)", image.string() + " --safe", "Icon=shared\n"));
    program(user(".local/bin/other"));
    user_entry("other.desktop", entry("Other", user(".local/bin/other").string(), "Icon=shared\n"));
    write_file(user(".local/share/icons/hicolor/256x256/apps/tool.png"), "png");
    write_file(user(".local/share/icons/hicolor/256x256/apps/shared.png"), "png");

    auto run = call(image);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // On success the command prints the trashed path as a JSON string followed by a newline.
    EXPECT_EQ(run.out, Json(image.string()).dump() + "\n");
    for (const char* name : {"Tool.AppImage", "tool.desktop", "tool-safe.desktop", "tool.png"}) {
        EXPECT_TRUE(fs::exists(trashed(name))) << name;
    }
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(user(".local/share/applications/tool.desktop")));
    // Another application's entry and the icon it still shows stay.
    EXPECT_TRUE(fs::exists(user(".local/share/applications/other.desktop")));
    EXPECT_TRUE(fs::exists(user(".local/share/icons/hicolor/256x256/apps/shared.png")));
    auto log = storage::get_deletion_log().value();
    // One log record per moved file: the AppImage, its two entries and tool.png, each marked
    // successful.
    ASSERT_EQ(log.size(), 4u);
    for (const auto& entry : log) EXPECT_TRUE(entry.success) << entry.path;

    // Anywhere in the home folder, and the user's own entry alone.
    const fs::path elsewhere = user("bin/Other.AppImage");
    // An AppImage outside ~/Applications is movable too, as long as it lies in the home.
    program(elsewhere);
    ASSERT_EQ(call(elsewhere).exit_code, 0);
    EXPECT_TRUE(fs::exists(trashed("Other.AppImage")));
    // A user entry for a program in ~/.local/bin can be moved on its own.
    ASSERT_EQ(call(user(".local/share/applications/other.desktop")).exit_code, 0);
    EXPECT_TRUE(fs::exists(trashed("other.desktop")));
    EXPECT_TRUE(fs::exists(user(".local/bin/other")));  // the program it started is not the entry's to take
}

}  // namespace
}  // namespace pocavel::apps

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

// One of the user's desktop folders is a link to somewhere outside the home folder: moving an
// AppImage takes none of the entries or icons found through it, and no absolute Icon= outside the
// user's icon folders, while the AppImage itself still goes.
TEST(XdgTrashAppLinks, NothingOutsideTheHomeGoesThroughALinkedFolder) {
    struct Case {
        const char* what;
        std::string link;    // the folder below the home made a link
        bool to_root;        // to "/" rather than to the outside folder
        std::string victim;  // the file in the outside folder, relative to it
        std::string icon;    // the entry's Icon=; {out} and {home} stand for those folders
    } cases[] = {
        {"pixmaps", ".local/share/pixmaps", false, "tool.png", "tool"},
        {"one icon size", ".local/share/icons/hicolor/64x64", false, "apps/tool.png", "tool"},
        {"entries", ".local/share/applications", false, "tool.desktop", ""},
        {"icons to root, absolute icon", ".local/share/icons", true, "victim.png", "{out}/victim.png"},
        {"icons to outside, absolute icon", ".local/share/icons", false, "victim.png", "{out}/victim.png"},
        {"icons to outside, icon through the link", ".local/share/icons", false, "victim.png",
         "{home}/.local/share/icons/victim.png"},
        {"icon climbing out", "", false, "victim.png", "{home}/.local/share/icons/../../../../{out-name}/victim.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh root, home and outside folder for each case, so a link made for one case never
        // leaks into the next.
        XdgSystem system;
        TempDir outside;
        // Replaces every placeholder in a case's Icon value; each find restarts from the front and
        // stops because no value contains its own key. In the climbing case, four ".." steps from
        // ~/.local/share/icons reach the home's parent, and {out-name} then names the outside
        // folder.
        auto fill = [&](std::string s) {
            for (auto [key, value] : {std::pair<std::string, std::string>{"{out-name}", outside.path().filename()},
                                      {"{out}", outside.str()}, {"{home}", system.home.str()}}) {
                for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
            }
            return s;
        };
        const fs::path image = system.user("Applications/Tool.AppImage");
        XdgSystem::program(image);
        // The icons folder exists before any link, so the climbing Icon path resolves through real
        // folders; cases that link this folder remove it first.
        fs::create_directories(system.user(".local/share/icons"));
        if (!c.link.empty()) {
            const fs::path link = system.user(c.link);
            // fs::remove clears the empty folder, or does nothing when the path is absent, to make
            // room for the link.
            fs::remove(link);
            fs::create_directories(link.parent_path());
            // With to_root the link points at "/", so the absolute outside path also lies beneath
            // the link; otherwise it points at the outside folder itself.
            fs::create_directory_symlink(c.to_root ? fs::path("/") : outside.path(), link);
        }
        const std::string text = XdgSystem::entry("Tool", "\"" + image.string() + "\" %U",
                                                  c.icon.empty() ? "" : "Icon=" + fill(c.icon) + "\n");
        // Only the entries case puts the .desktop file in the outside folder, reachable only
        // through the linked applications folder; every other case keeps the entry in the home and
        // puts an icon outside.
        const bool entry_outside = c.victim.ends_with(".desktop");
        write_file(outside.path() / c.victim, entry_outside ? text : "png");
        if (!entry_outside) system.user_entry("tool.desktop", text);

        // The AppImage must still be moved and its path returned.
        EXPECT_EQ(trash_app(places::process_call(), image.string()), image.string());
        EXPECT_FALSE(fs::exists(image));
        EXPECT_TRUE(fs::exists(outside.path() / c.victim));
        // The victim is read only when it exists, so a deleted file shows one failure rather than
        // an error from the read.
        if (fs::exists(outside.path() / c.victim)) {
            EXPECT_EQ(read_file(outside.path() / c.victim), entry_outside ? text : "png");
        }
        // Nothing with the victim's file name may land in the Trash either.
        EXPECT_FALSE(fs::exists(system.user(".local/share/Trash/files") / fs::path(c.victim).filename()));
    }
}

}  // namespace
}  // namespace pocavel::apps
