/*
 * Runs delete_items on the xdg home layout, which POCAVEL_HOME_LAYOUT selects. There, the folders
 * named by XDG_CACHE_HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_STATE_HOME, and the download
 * folder from user-dirs.dirs, decide which paths may move, and the deletion log goes under the
 * state folder. Tests build files in a temporary xdg home, set or move those folders, and check
 * each result's error, the Trash count, and the logged entries and their categories. Several use a
 * Trash that refuses every move, so that a path which passes the rules shows up as a trash failure
 * while nothing actually moves. One test also checks that scan_caches offers nothing the rules
 * keep.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/lang.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "places/call.hpp"
#include "storage/cache_scan.hpp"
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

// The same texts as the macos tests; results are compared with them exactly.
constexpr const char* kNotFound = "パスが見つからんばい";
constexpr const char* kRefused = "保護されたフォルダ・リンク・重複項目は移動できません / Protected or duplicate path";
constexpr const char* kTrashFailed = "Trash operation failed: ";

class XdgDelete : public ::testing::Test {
protected:
    // Declared before home, so the layout variable is already set when the temporary home is built
    // and stays set for the whole test.
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "xdg"};
    TempXdgHome home;

    // Only "~" is expanded; every other path is used as written.
    std::string expand(const std::string& p) const { return p.starts_with("~") ? home.str() + p.substr(1) : p; }
    // The Trash in the default data folder; tests that move XDG_DATA_HOME do not count through
    // this.
    fs::path trash() const { return home.path() / ".local/share/Trash"; }
    std::size_t trashed_count() const {
        if (!fs::exists(trash() / "files")) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(trash() / "files"), {}));
    }
};

// Each case is a one-path request, in table order, against files that all exist before the first
// one runs.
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
        // Every file holds 5000 bytes, so a moved folder frees a nonzero amount.
        testing::write_sized(home.path() / file, 5000);
    }

    struct Case {
        std::string path;
        const char* error;  // nullptr: moved
    };
    // Cases run in order, and a moved path is gone for the cases after it; "~/.cache/dots/../kept"
    // resolves to .cache/kept, while the "../../Documents" spelling resolves to ~/Documents/a.txt.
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
    // The count starts at 1 because ".local/share/Trash/files/old" is itself one entry in files/.
    std::size_t moved = trashed_count();  // the item already in the Trash
    for (const auto& c : cases) {
        std::string requested = expand(c.path);
        SCOPED_TRACE(requested);
        // Recorded before the call, so a refusal can be checked to leave the path as it was.
        const bool existed = fs::exists(requested);
        auto results = delete_items({requested}, "en", places::process_call());
        ASSERT_TRUE(results) << results.error();
        const auto& r = (*results)[0];
        if (c.error == nullptr) {
            EXPECT_TRUE(r.success) << r.error.value_or("");
            // Only a nonzero size is checked here, not the exact size before the move.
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
    // In this layout the log sits below the state folder, not below Library.
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".local/state/pocavel/deletion_log.json"));
    // Returns the category of the first entry logged for that path. The placeholder makes a
    // missing entry fail the comparison with a readable value.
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
    // The Trash item was refused, yet it is logged under its own group label.
    EXPECT_EQ(category_of("~/.local/share/Trash/files/old"), "Trash");
    EXPECT_EQ(category_of("~/.cargo/registry/cache"), "Developer Tools");
    // The macos log folder is never created in this layout.
    EXPECT_FALSE(fs::exists(home.path() / "Library/Application Support"));
}

// Links anywhere in the path, and second spellings of an earlier path, are refused, and only the
// first spelling of "a" reaches the Trash.
TEST_F(XdgDelete, LinksAndDuplicatesAreRefused) {
    testing::write_sized(home.path() / ".cache/real/item", 5000);
    testing::write_sized(home.path() / ".cache/a/f", 5000);
    fs::create_directory_symlink(home.path() / ".cache/real", home.path() / ".cache/link");
    TempDir outside;
    testing::write_sized(outside.path() / "f", 5000);
    // The link leads out of the home folder, so "~/.cache/out/f" names a file outside.
    fs::create_directory_symlink(outside.path(), home.path() / ".cache/out");
    // This Trash refuses every move, so an allowed path shows up as the trash-failed text and
    // nothing actually moves.
    testing::FaultyTrash refusing;
    refusing.failure = "read-only";
    auto services = testing::services_with(nullptr);
    services.trash = &refusing;

    auto results = delete_items({expand("~/.cache/link/item"), expand("~/.cache/link"), expand("~/.cache/out/f"),
                                 expand("~/.cache/a"), expand("~/.cache/./a"), expand("~/.cache/a/")},
                                "en", places::call_in(services));
    ASSERT_TRUE(results) << results.error();
    EXPECT_EQ((*results)[0].error, kRefused);
    EXPECT_EQ((*results)[1].error, kRefused);
    EXPECT_EQ((*results)[2].error, kRefused);
    EXPECT_EQ((*results)[3].error, std::string(kTrashFailed) + "read-only");  // allowed, then the move failed
    // "./a" and "a/" resolve to the item already handled at index 3, so they are refused as
    // duplicates even though that move failed.
    EXPECT_EQ((*results)[4].error, kRefused);
    EXPECT_EQ((*results)[5].error, kRefused);
    // Only the first "a" was handed to the Trash.
    EXPECT_EQ(refusing.asked, 1);
}

// Base folders the user moved elsewhere carry their rules and labels with them; the log goes to the
// state folder named, walked down without following links.
TEST_F(XdgDelete, MovedBaseFoldersKeepTheirRulesAndTheLog) {
    // Cache, data and state move below one temporary folder; config stays in the home.
    TempDir elsewhere;
    ScopedEnv moved_cache("XDG_CACHE_HOME", (elsewhere.path() / "cache").string());
    ScopedEnv moved_data("XDG_DATA_HOME", (elsewhere.path() / "data").string());
    ScopedEnv moved_state("XDG_STATE_HOME", (elsewhere.path() / "state").string());
    // The download folder is now this non-ASCII folder below HOME, not ~/Downloads.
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

    // With the refusing Trash, this text marks a path that passed every rule.
    const std::string allowed = std::string(kTrashFailed) + "read-only";
    struct Case {
        std::string path;
        std::string error;
        const char* category;
    };
    const std::string e = elsewhere.str();
    // Each case gives the expected error and the expected category label. The moved cache root is
    // refused like the default one, and the old default places are refused once the folders have
    // moved.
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
        auto results = delete_items({c.path}, "en", places::call_in(services));
        ASSERT_TRUE(results);
        EXPECT_EQ((*results)[0].error, c.error) << c.path;
    }
    auto entries = get_deletion_log().value();
    ASSERT_EQ(entries.size(), std::size(cases));
    // Labels follow the moved folders; for example, the browser folder under the moved cache gets
    // the browser-cache label.
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].category, cases[i].category) << cases[i].path;
    EXPECT_TRUE(fs::is_regular_file(elsewhere.path() / "state/pocavel/deletion_log.json"));
    // The state folder did not exist before, and it is created with owner-only permissions.
    EXPECT_EQ(fs::status(elsewhere.path() / "state").permissions(), fs::perms::owner_all);  // created private
    // Nothing was written to the default state folder or to the macos layout.
    EXPECT_FALSE(fs::exists(home.path() / ".local/state"));
    EXPECT_FALSE(fs::exists(home.path() / "Library"));

    // A linked folder below the state folder would put the log elsewhere: nothing is written.
    TempDir target;
    // The log folder is swapped for a link to another folder before a further request.
    fs::remove_all(elsewhere.path() / "state/pocavel");
    fs::create_directory_symlink(target.path(), elsewhere.path() / "state/pocavel");
    // The request itself still returns results.
    ASSERT_TRUE(delete_items({e + "/cache/app"}, "en", places::call_in(services)));
    EXPECT_TRUE(fs::is_empty(target.path()));
    // The log was not written through the link, and reading it gives an empty list.
    EXPECT_TRUE(get_deletion_log().value().empty());
}

// Base and download folders named where the rules would reach the system, the program's own state
// or what the desktop keeps: the scan offers nothing there, nothing there is moved, and the
// deletion log stays where it is.
TEST_F(XdgDelete, HostileBaseFoldersOfferAndMoveNothingTheyMustKeep) {
    // Files the rules must keep, plus allowed ones that each case tries.
    for (const char* file : {".cache/app/f", ".cache/kept/f", ".local/bin/tool", ".local/share/Trash/files/old",
                             ".local/share/keyrings/login.keyring", ".local/share/app/f",
                             ".config/autostart/other.desktop", ".cache/config/autostart/x.desktop"}) {
        testing::write_sized(home.path() / file, 5000);
    }
    // A link from the home folder to /usr, so one case can name /usr through a path that looks
    // like it is inside the home.
    fs::create_directory_symlink("/usr", home.path() / "usr-link");
    testing::FaultyTrash refusing;
    refusing.failure = "refused";
    auto services = testing::services_with(nullptr);
    services.trash = &refusing;

    // One hostile setting per case, with the paths it must keep, one path it must still accept,
    // and where its log is expected.
    struct Case {
        const char* variable;  // nullptr: XDG_DOWNLOAD_DIR in user-dirs.dirs
        std::string value;
        std::vector<std::string> kept;  // refused, with what every case keeps
        std::string allowed;            // still accepted
        // The state folder this case's log is expected in, written with "~".
        std::string state = "~/.local/state";
    };
    // Base or download folders pointing at system folders, at a link out of the home, at a parent
    // of protected folders, or inside the cache.
    const Case cases[] = {
        {"XDG_CACHE_HOME", "/etc", {"/etc/passwd", "/etc/hostname"}, "~/.cache/app"},
        {"XDG_CONFIG_HOME", "/etc", {"/etc/passwd", "/etc/xdg"}, "~/.config/someapp"},
        {"XDG_DATA_HOME", "/usr", {"/usr/bin/env", "/usr/share"}, "~/.local/share/app"},
        {"XDG_DATA_HOME", "~/usr-link", {"/usr/bin/env", "~/usr-link/bin"}, "~/.local/share/app"},
        {"XDG_CACHE_HOME", "/var/lib", {"/var/lib/dpkg", "/var/lib"}, "~/.cache/app"},
        {"XDG_CACHE_HOME", "/", {"/etc/passwd", "/usr"}, "~/.cache/app"},
        {nullptr, "/etc", {"/etc/passwd"}, "~/Downloads/setup.zip"},
        {"XDG_CACHE_HOME", "~/.local", {"~/.local/share/keyrings/login.keyring"}, "~/.local/bin"},
        {nullptr, "$HOME/.local", {"~/.local/share/keyrings/login.keyring"}, "~/.local/bin/tool"},
        {"XDG_STATE_HOME", "~/.cache/state", {"~/.cache/state"}, "~/.cache/app", "~/.cache/state"},
        {"XDG_STATE_HOME", "~/.cache/kept/state", {"~/.cache/kept", "~/.cache/kept/state"}, "~/.cache/kept/f",
         "~/.cache/kept/state"},
        {"XDG_CONFIG_HOME", "~/.cache/config", {"~/.cache/config", "~/.cache/config/autostart/x.desktop"},
         "~/.cache/app"},
    };
    // Results are compared in canonical form, so a link in the temporary folder's own path does
    // not make an inside result look outside.
    const std::string real_home = fs::canonical(home.path()).string();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "XDG_DOWNLOAD_DIR") + "=" + c.value);
        // Declared inside the loop, so the variable is dropped at the end of each case and the
        // next case starts without it.
        std::optional<ScopedEnv> variable;
        if (c.variable != nullptr) {
            // Environment values go through expand, while the user-dirs.dirs value is written as
            // given, "$HOME" included.
            variable.emplace(c.variable, expand(c.value));
        } else {
            testing::write_file(home.path() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + c.value + "\"\n");
        }
        // Written each round so both allowed paths exist whichever case runs.
        testing::write_sized(home.path() / "Downloads/setup.zip", 5000);
        testing::write_sized(home.path() / ".config/someapp/f", 5000);
        const fs::path log = expand(c.state) + "/pocavel/deletion_log.json";
        // One log entry is placed first, so the test can later check that the request appended to
        // the same log rather than starting a new one.
        append_deletion_log({{"/earlier", true, 1, std::nullopt}}, "2026-01-01 00:00:00", Lang::en, places::process_call());
        // The log is where the case expects it: the default state folder, unless the case moves
        // XDG_STATE_HOME.
        ASSERT_TRUE(fs::is_regular_file(log));

        // Kept in every case: the home, the base folders, the Trash, the keyrings, autostart, and
        // the program's own state folder.
        std::vector<std::string> kept{"~",
                                      "~/.cache",
                                      "~/.config",
                                      "~/.local",
                                      "~/.local/share",
                                      "~/.local/state",
                                      "~/.local/share/Trash",
                                      "~/.local/share/keyrings",
                                      "~/.config/autostart",
                                      c.state + "/pocavel"};
        kept.insert(kept.end(), c.kept.begin(), c.kept.end());
        // Expanded after the case's own paths are added, so "~" in them is resolved too.
        for (auto& k : kept) k = expand(k);

        // Everything offered lies strictly inside the home folder and holds nothing kept.
        auto scanned = scan_caches("en", true, places::process_call());
        ASSERT_TRUE(scanned) << scanned.error();
        for (const auto& r : *scanned) {
            const std::string real = fs::canonical(r.path).string();
            // Every offered path lies below the home folder and is not the home folder itself.
            EXPECT_TRUE(path::starts_with_components(real, real_home) && real != real_home) << r.path;
            // No offered path may contain a kept one; offering "~/.local", for example, would take
            // "~/.local/share/keyrings" with it.
            for (const auto& k : kept) EXPECT_FALSE(path::starts_with_components(k, r.path)) << r.path << " holds " << k;
        }

        // The kept paths come first and the one allowed path last.
        std::vector<std::string> requested = kept;
        requested.push_back(expand(c.allowed));
        refusing.asked = 0;
        auto results = delete_items(requested, "en", places::call_in(services));
        ASSERT_TRUE(results) << results.error();
        for (std::size_t i = 0; i + 1 < requested.size(); ++i) {
            // Kept paths that do not exist on this machine get the not-found message; all the
            // others are refused.
            EXPECT_EQ((*results)[i].error, fs::exists(requested[i]) ? kRefused : kNotFound) << requested[i];
        }
        EXPECT_EQ(results->back().error, std::string(kTrashFailed) + "refused") << c.allowed;  // only it was tried
        // The counter was reset before this request, so 1 means only the allowed path reached the
        // Trash.
        EXPECT_EQ(refusing.asked, 1);

        ASSERT_TRUE(fs::is_regular_file(log));
        auto entries = get_deletion_log().value();
        // The entry placed earlier, plus one for each requested path.
        ASSERT_EQ(entries.size(), 1 + requested.size());
        // The earlier entry is still first, so the request appended to the existing log.
        EXPECT_EQ(entries.front().path, "/earlier");
        // The log folder and the download setting are removed so the next case starts clean;
        // otherwise the entry counts above would grow from case to case.
        fs::remove_all(log.parent_path());
        fs::remove(home.path() / ".config/user-dirs.dirs");
    }
    // After all cases, the protected files are still in place.
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".local/share/keyrings/login.keyring"));
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".config/autostart/other.desktop"));
}

// Run as an unprivileged user, a cache folder someone else owns counts for nothing: the scan looks
// in the default one and nothing of the other is moved.
TEST_F(XdgDelete, ABaseFolderSomeoneElseOwnsCountsForNothing) {
    // Points XDG_CACHE_HOME at a folder the unprivileged user does not own.
    TempDir foreign;  // the test's user's, root in CI, with room for anyone to write
    testing::write_sized(foreign.path() / "data/f", 5000);
    testing::write_sized(home.path() / ".cache/app/f", 5000);
    // Set in this process, so the child commands started below see it too.
    ScopedEnv cache("XDG_CACHE_HOME", foreign.str());

    // Runs one program command as the unprivileged user and collects its exit code and output.
    auto run_as_nobody = [](const std::string& command, const std::string& args) {
        auto cmd = testing::as_nobody();
        cmd.insert(cmd.end(), {pocavel::testing::pocavel_binary(), "call", command, args});
        return testing::run_command(cmd);
    };
    // The scan must ignore the foreign cache folder and look in the default one instead.
    auto scan = run_as_nobody("scan_caches", R"({"lang":"en"})");
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    std::vector<std::string> offered;
    for (const auto& r : Json::parse(scan.out)) offered.push_back(r["path"].get<std::string>());
    // Only the default cache's folder is offered, nothing from the foreign one.
    EXPECT_EQ(offered, std::vector<std::string>{expand("~/.cache/app")});

    const std::string target = (foreign.path() / "data").string();
    // Asks the unprivileged user to move a folder inside the foreign cache.
    auto moved = run_as_nobody("delete_items", Json({{"paths", Json::array({target})}, {"lang", "en"}}).dump());
    ASSERT_EQ(moved.exit_code, 0) << moved.err;
    // Refused, and the file inside is still there.
    EXPECT_EQ(Json::parse(moved.out)[0]["error"], kRefused);
    EXPECT_TRUE(fs::is_regular_file(foreign.path() / "data/f"));
}

}  // namespace
}  // namespace pocavel::storage
