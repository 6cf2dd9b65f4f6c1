#include <gtest/gtest.h>

#include "apps/trash_app.hpp"
#include "core/json.hpp"
#include "storage/deletion_log.hpp"
#include "xdg_fixture.hpp"

// Moving an application to the Trash on the xdg home layout: only what the user owns and can put
// back goes; what a package manager installed is refused with the command that removes it.

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

constexpr const char* kPackaged =
    "パッケージ管理で入れたアプリはゴミ箱に入れられんばい。このコマンドで削除してね / "
    "Installed by a package manager; remove it with: ";
constexpr const char* kNotMovable =
    "安全のため、ホームフォルダの AppImage と自分のデスクトップエントリだけ削除できるよ / "
    "Only AppImages and your own desktop entries in your home folder can be moved to the Trash";

class XdgTrashApp : public ::testing::Test, protected XdgSystem {
protected:
    CliRun call(const fs::path& p) { return run_pocavel({"call", "trash_app", Json{{"path", p.string()}}.dump()}); }
    fs::path trashed(const std::string& name) const { return user(".local/share/Trash/files") / name; }
};

TEST_F(XdgTrashApp, RefusesWhatAPackageManagerInstalledWithTheCommandThatRemovesIt) {
    package("code", {"/usr/share/applications/code.desktop", "/usr/share/code/code"});
    const auto flat = flatpak("org.example.Flat", "Flat");
    const auto mine = flatpak("org.example.Mine", "Mine", /*user_install=*/true);
    snap("firefox", {3});
    write_file(sys("/usr/local/share/applications/byhand.desktop"), entry("By Hand", "byhand"));
    write_file(user("Documents/a.txt"), "mine");
    user_entry("pocavel.desktop", entry("Pocavel", "pocavel"));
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
    for (const auto& c : cases) {
        EXPECT_EQ(trash_app(c.path.string()), std::unexpected<std::string>(c.error)) << c.path;
        EXPECT_TRUE(fs::exists(c.path)) << c.path;
    }
    EXPECT_EQ(trash_app(user("Applications/Missing.AppImage").string()),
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
    ASSERT_EQ(log.size(), 4u);
    for (const auto& entry : log) EXPECT_TRUE(entry.success) << entry.path;

    // Anywhere in the home folder, and the user's own entry alone.
    const fs::path elsewhere = user("bin/Other.AppImage");
    program(elsewhere);
    ASSERT_EQ(call(elsewhere).exit_code, 0);
    EXPECT_TRUE(fs::exists(trashed("Other.AppImage")));
    ASSERT_EQ(call(user(".local/share/applications/other.desktop")).exit_code, 0);
    EXPECT_TRUE(fs::exists(trashed("other.desktop")));
    EXPECT_TRUE(fs::exists(user(".local/bin/other")));  // the program it started is not the entry's to take
}

}  // namespace
}  // namespace pocavel::apps
