#include <gtest/gtest.h>

#include "core/text.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "support/fake_services.hpp"
#include "support/fixture.hpp"

// The deletion rules and the deletion log on the xdg home layout: the same checks, links,
// duplicates and logging as on macos, read from the xdg rows.

namespace pocavel::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempXdgHome;

constexpr const char* kNotFound = "パスが見つからんばい";
constexpr const char* kRefused = "保護されたフォルダ・リンク・重複項目は移動できません / Protected or duplicate path";
constexpr const char* kTrashFailed = "Trash operation failed: ";

class XdgDelete : public ::testing::Test {
protected:
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "xdg"};
    TempXdgHome home;

    std::string expand(const std::string& p) const { return p.starts_with("~") ? home.str() + p.substr(1) : p; }
    fs::path trash() const { return home.path() / ".local/share/Trash"; }
    std::size_t trashed_count() const {
        if (!fs::exists(trash() / "files")) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(trash() / "files"), {}));
    }
};

TEST_F(XdgDelete, SafetyRulesDecideEachPath) {
    for (const char* file : {
             ".cache/app/f", ".cache/thumbnails/large/t.png", ".cache/pocavel/f", ".cache/dots/f", ".cache/kept/f",
             ".cache/elsewhere/pocavel.desktop", ".config/someapp/f", ".config/gtkish/f", ".config/dconf/user",
             ".config/gtk-3.0/settings.ini", ".config/gnome-session/f", ".config/user-dirs.dirs",
             ".config/user-dirs.locale", ".config/autostart/other.desktop", ".config/fontconfig/fonts.conf",
             ".config/mimeapps.list", ".config/pocavel/f", ".config/systemd/user/x.service", ".config/pulse/f",
             ".local/share/app/f", ".local/share/Trash/files/old", ".local/share/keyrings/login.keyring",
             ".local/share/kwalletd/kdewallet.kwl", ".local/share/applications/x.desktop", ".local/share/icons/i",
             ".local/share/flatpak/f", ".local/share/pocavel/f", ".local/share/gnome-shell/f",
             ".local/share/fonts/f.ttf", ".local/state/app/log", ".local/state/pocavel/notes",
             ".var/app/org.example.App/cache/f", "snap/firefox/common/f", ".npm/_cacache/index-v5/f", ".npm/_logs/l",
             ".cargo/registry/cache/f", ".cargo/bin/tool", ".gradle/caches/f", ".m2/repository/org/f",
             "go/pkg/mod/example.com/f", "go/src/x", "Downloads/setup.zip", ".gnupg/pubring.kbx", ".ssh/id_ed25519",
             ".pki/nssdb/f", ".password-store/x.gpg", "Documents/a.txt", "Library/Caches/app/f",
             "Applications/Example.AppImage", "Applications/Pocavel.AppImage", "Applications/notes.txt"}) {
        testing::write_sized(home.path() / file, 5000);
    }

    struct Case {
        std::string path;
        const char* error;  // nullptr: moved
    };
    const Case cases[] = {
        // Base folders: the roots stay, what lies strictly inside goes.
        {"~/.cache", kRefused},
        {"~/.cache/app", nullptr},
        {"~/.cache/thumbnails", nullptr},
        {"~/.config", kRefused},
        {"~/.config/someapp", nullptr},
        {"~/.config/gtkish", nullptr},
        {"~/.local/share", kRefused},
        {"~/.local/share/app", nullptr},
        {"~/.local/state", kRefused},
        {"~/.local/state/app/log", nullptr},
        {"~/.local", kRefused},
        {"~/.var/app", kRefused},
        {"~/.var/app/org.example.App", nullptr},
        {"~/snap", kRefused},
        {"~/snap/firefox", nullptr},
        {"~/.npm/_cacache/index-v5", nullptr},
        {"~/.npm/_logs", kRefused},
        {"~/.cargo/registry", kRefused},
        {"~/.cargo/registry/cache", nullptr},
        {"~/.cargo/bin", kRefused},
        {"~/.gradle/caches/f", nullptr},
        {"~/.m2/repository/org", nullptr},
        {"~/go/pkg/mod/example.com", nullptr},
        {"~/go/src", kRefused},
        {"~/Downloads", kRefused},
        {"~/Downloads/setup.zip", nullptr},
        {"~/Applications/Example.AppImage", nullptr},
        {"~/Applications/Pocavel.AppImage", kRefused},
        {"~/Applications/notes.txt", kRefused},
        // The Trash, the program's own files and secrets, wherever they sit.
        {"~/.local/share/Trash", kRefused},
        {"~/.local/share/Trash/files/old", kRefused},
        {"~/.cache/pocavel", kRefused},
        {"~/.config/pocavel/f", kRefused},
        {"~/.local/share/pocavel", kRefused},
        {"~/.local/state/pocavel/notes", kRefused},
        {"~/.cache/elsewhere/pocavel.desktop", kRefused},
        {"~/.local/share/keyrings/login.keyring", kRefused},
        {"~/.local/share/kwalletd", kRefused},
        {"~/.gnupg", kRefused},
        {"~/.ssh/id_ed25519", kRefused},
        {"~/.pki/nssdb", kRefused},
        {"~/.password-store/x.gpg", kRefused},
        // The desktop's shared state, by name and by name prefix.
        {"~/.config/dconf/user", kRefused},
        {"~/.config/gtk-3.0", kRefused},
        {"~/.config/gtk-3.0/settings.ini", kRefused},
        {"~/.config/gnome-session", kRefused},
        {"~/.local/share/gnome-shell", kRefused},
        {"~/.config/user-dirs.dirs", kRefused},
        {"~/.config/user-dirs.locale", kRefused},
        {"~/.config/autostart/other.desktop", kRefused},
        {"~/.config/fontconfig", kRefused},
        {"~/.config/mimeapps.list", kRefused},
        {"~/.config/systemd/user/x.service", kRefused},
        {"~/.config/pulse", kRefused},
        {"~/.local/share/applications/x.desktop", kRefused},
        {"~/.local/share/icons", kRefused},
        {"~/.local/share/fonts/f.ttf", kRefused},
        {"~/.local/share/flatpak", kRefused},
        // Elsewhere, and the macos places, which this layout does not have.
        {"~/Documents/a.txt", kRefused},
        {"~", kRefused},
        {"~/Library/Caches/app", kRefused},
        {"~/.cache/nope", kNotFound},
        {"~/.cache/dots/../../Documents/a.txt", kRefused},
        {"~/.cache/dots/../kept", nullptr},
    };
    std::size_t moved = trashed_count();  // the item already in the Trash
    for (const auto& c : cases) {
        std::string requested = expand(c.path);
        SCOPED_TRACE(requested);
        const bool existed = fs::exists(requested);
        auto results = delete_items({requested}, "en");
        ASSERT_TRUE(results) << results.error();
        const auto& r = (*results)[0];
        if (c.error == nullptr) {
            EXPECT_TRUE(r.success) << r.error.value_or("");
            EXPECT_GT(r.freed_bytes, 0u);
            EXPECT_FALSE(fs::exists(requested));
            EXPECT_EQ(trashed_count(), ++moved);
        } else {
            EXPECT_FALSE(r.success);
            EXPECT_EQ(r.error, c.error);
            EXPECT_EQ(fs::exists(requested), existed);
            EXPECT_EQ(trashed_count(), moved);
        }
    }

    // Logged where the layout keeps the program's state, under the existing group labels.
    auto entries = get_deletion_log().value();
    ASSERT_EQ(entries.size(), std::size(cases));
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".local/state/pocavel/deletion_log.json"));
    auto category_of = [&](const std::string& shown) {
        for (const auto& e : entries) {
            if (e.path == expand(shown)) return e.category;
        }
        return std::string("(not logged)");
    };
    EXPECT_EQ(category_of("~/.cache/app"), "Cache");
    EXPECT_EQ(category_of("~/.config/someapp"), "Preferences");
    EXPECT_EQ(category_of("~/.local/state/app/log"), "System Logs");
    EXPECT_EQ(category_of("~/Downloads/setup.zip"), "Downloads");
    EXPECT_EQ(category_of("~/.local/share/Trash/files/old"), "Trash");
    EXPECT_EQ(category_of("~/.cargo/registry/cache"), "Developer Tools");
    EXPECT_FALSE(fs::exists(home.path() / "Library/Application Support"));
}

TEST_F(XdgDelete, LinksAndDuplicatesAreRefused) {
    testing::write_sized(home.path() / ".cache/real/item", 5000);
    testing::write_sized(home.path() / ".cache/a/f", 5000);
    fs::create_directory_symlink(home.path() / ".cache/real", home.path() / ".cache/link");
    TempDir outside;
    testing::write_sized(outside.path() / "f", 5000);
    fs::create_directory_symlink(outside.path(), home.path() / ".cache/out");
    testing::FaultyTrash refusing;
    refusing.failure = "read-only";
    auto services = testing::services_with(nullptr);
    services.trash = &refusing;

    auto results = delete_items({expand("~/.cache/link/item"), expand("~/.cache/link"), expand("~/.cache/out/f"),
                                 expand("~/.cache/a"), expand("~/.cache/./a"), expand("~/.cache/a/")},
                                "en", services);
    ASSERT_TRUE(results) << results.error();
    EXPECT_EQ((*results)[0].error, kRefused);
    EXPECT_EQ((*results)[1].error, kRefused);
    EXPECT_EQ((*results)[2].error, kRefused);
    EXPECT_EQ((*results)[3].error, std::string(kTrashFailed) + "read-only");  // allowed, then the move failed
    EXPECT_EQ((*results)[4].error, kRefused);
    EXPECT_EQ((*results)[5].error, kRefused);
    EXPECT_EQ(refusing.asked, 1);
}

// Base folders the user moved elsewhere carry their rules and labels with them; the log goes to the
// state folder named, walked down without following links.
TEST_F(XdgDelete, MovedBaseFoldersKeepTheirRulesAndTheLog) {
    TempDir elsewhere;
    ScopedEnv moved_cache("XDG_CACHE_HOME", (elsewhere.path() / "cache").string());
    ScopedEnv moved_data("XDG_DATA_HOME", (elsewhere.path() / "data").string());
    ScopedEnv moved_state("XDG_STATE_HOME", (elsewhere.path() / "state").string());
    testing::write_file(home.path() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/ダウンロード\"\n");
    for (const char* file : {"cache/app/f", "cache/google-chrome/Default/f", "cache/pocavel/f", "data/Trash/files/x",
                             "data/keyrings/k", "data/app/f"}) {
        testing::write_sized(elsewhere.path() / file, 5000);
    }
    testing::write_sized(home.path() / "ダウンロード/setup.zip", 5000);
    testing::write_sized(home.path() / "Downloads/old.zip", 5000);
    testing::write_sized(home.path() / ".cache/app/f", 5000);
    testing::FaultyTrash refusing;
    refusing.failure = "read-only";
    auto services = testing::services_with(nullptr);
    services.trash = &refusing;

    const std::string allowed = std::string(kTrashFailed) + "read-only";
    struct Case {
        std::string path;
        std::string error;
        const char* category;
    };
    const std::string e = elsewhere.str();
    const Case cases[] = {
        {e + "/cache/app", allowed, "Cache"},
        {e + "/cache/google-chrome/Default", allowed, "Browser Cache"},
        {e + "/cache/pocavel", kRefused, "Cache"},
        {e + "/data/Trash/files/x", kRefused, "Trash"},
        {e + "/data/keyrings", kRefused, "App Data"},
        {e + "/data/app", allowed, "App Data"},
        {e + "/cache", kRefused, "Cache"},
        {expand("~/ダウンロード/setup.zip"), allowed, "Downloads"},
        {expand("~/Downloads/old.zip"), kRefused, "Downloads"},  // no longer the download folder
        {expand("~/.cache/app"), kRefused, "Cache"},             // no longer the cache
    };
    for (const Case& c : cases) {
        auto results = delete_items({c.path}, "en", services);
        ASSERT_TRUE(results);
        EXPECT_EQ((*results)[0].error, c.error) << c.path;
    }
    auto entries = get_deletion_log().value();
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].category, cases[i].category) << cases[i].path;
    EXPECT_TRUE(fs::is_regular_file(elsewhere.path() / "state/pocavel/deletion_log.json"));
    EXPECT_EQ(fs::status(elsewhere.path() / "state").permissions(), fs::perms::owner_all);  // created private
    EXPECT_FALSE(fs::exists(home.path() / ".local/state"));
    EXPECT_FALSE(fs::exists(home.path() / "Library"));

    // A linked folder below the state folder would put the log elsewhere: nothing is written.
    TempDir target;
    fs::remove_all(elsewhere.path() / "state/pocavel");
    fs::create_directory_symlink(target.path(), elsewhere.path() / "state/pocavel");
    ASSERT_TRUE(delete_items({e + "/cache/app"}, "en", services));
    EXPECT_TRUE(fs::is_empty(target.path()));
    EXPECT_TRUE(get_deletion_log().value().empty());
}

}  // namespace
}  // namespace pocavel::storage
