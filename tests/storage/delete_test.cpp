/*
 * Checks delete_items, which takes a list of paths and returns one result per path with a success
 * flag, an error text and the bytes freed, moving allowed items into the home Trash and refusing
 * the rest. Each test builds files under a temporary HOME and a temporary system root named by
 * POCAVEL_SYSTEM_ROOT, then calls delete_items in one of three ways: in process with process_call,
 * through call_in with a fake Trash and clock, or through the program binary as an unprivileged
 * user. Results are then compared with the file system, the Trash's files and info folders, and
 * the deletion log. In the log, every requested path gets its own entry, whether it was moved,
 * refused, missing or failed. The table test keeps a running count of moved items, so each allowed
 * case must add exactly one entry to the Trash and each refused case none.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

#include "core/json.hpp"
#include "core/text.hpp"
#include "places/call.hpp"
#include "platform/files.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "storage/disk.hpp"
#include "storage/sizing.hpp"
#include "support/fake_services.hpp"
#include "support/fixture.hpp"

// GLib keeps the first HOME it sees for the rest of the process, so every test that really moves
// something uses one HOME only; ctest runs each test in a process of its own.

namespace pocavel::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;

// Results are compared with these texts byte for byte, so they must equal what delete_items
// produces; kTrashFailed and kResolveFailed are prefixes that the underlying reason follows.
constexpr const char* kNotFound = "パスが見つからんばい";
constexpr const char* kRefused = "保護されたフォルダ・リンク・重複項目は移動できません / Protected or duplicate path";
constexpr const char* kTrashFailed = "Trash operation failed: ";
constexpr const char* kResolveFailed = "パスの解決に失敗: ";

// Without throwing for names the file system rejects as too long.
bool exists(const std::string& p) {
    std::error_code ec;
    // A failing lookup, such as the one for the 300-byte name that no file system here accepts,
    // sets ec and returns false, so such a path simply counts as absent.
    return fs::exists(p, ec);
}

// Gives each test a fresh HOME, a fresh system root and no XDG_DATA_HOME, so the home Trash is
// looked for in the default data folder below HOME.
class DeleteItems : public ::testing::Test {
protected:
    TempHome home;
    TempDir system;
    // Declared after system, so system.str() is already usable when this member initializer runs.
    ScopedEnv system_root{"POCAVEL_SYSTEM_ROOT", system.str()};
    // With XDG_DATA_HOME unset, the standard default of HOME/.local/share applies, which is where
    // trash() looks.
    ScopedEnv data_home{"XDG_DATA_HOME", std::nullopt};

    // "~/x" is below HOME, "@/x" below the fake system root; anything else is taken as it is.
    std::string expand(const std::string& p) const {
        // "~/Library" becomes "<home>/Library" and a bare "~" becomes the home folder itself; an
        // empty string matches neither prefix and stays empty.
        if (p.starts_with("~")) return home.str() + p.substr(1);
        if (p.starts_with("@")) return system.str() + p.substr(1);
        return p;
    }
    fs::path trash() const { return home.path() / ".local/share/Trash"; }
    std::size_t trashed_count() const {
        // No files folder means nothing has been moved yet. Only top-level entries are counted, so
        // a moved folder counts as one item whatever it holds.
        if (!fs::exists(trash() / "files")) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(trash() / "files"), {}));
    }
    // Reads the log back the way the program stores it, so the checks see what a later request
    // would see.
    std::vector<types::DeletionLogEntry> log() const { return get_deletion_log().value(); }
};

// Each case is its own one-path request, so a case's result depends only on the rules and on what
// earlier cases have already moved.
TEST_F(DeleteItems, SafetyRulesDecideEachPath) {
    // The Trash keeps "NAME.trashinfo" beside each item, so a name may take at most 245 bytes to be moved.
    const std::string long_name(245, 'n');
    // 255 bytes is the usual longest file name, so this file can be created, but its
    // NAME.trashinfo note would not fit; it passes the rules and is used after the table to show
    // the Trash itself refusing.
    const std::string longest(255, 'm');
    // No file can be created under this name, so the request finds nothing and gets the not-found
    // message rather than a refusal.
    const std::string too_long(300, 'n');
    for (const char* file : {
             "Library/Caches/app/data", "Library/Logs/x.log", "Downloads/setup.zip", ".Trash/old/f",
             "Library/Developer/CoreSimulator/Devices/d", "Library/Developer/Xcode/DerivedData/p/f",
             "Library/Application Support/MobileSync/Backup/b", "Library/Containers/com.apple.Notes/f",
             "Library/Containers/com.example.tool/f", "Library/Containers/com.apple/f",
             "Library/Group Containers/com.apple.notes/f", "Library/Preferences/com.apple.dock.plist",
             "Library/Application Support/com.apple.sharedfilelist/f", "Library/Caches/com.apple.Safari/f",
             ".npm/_cacache/index-v5/f", ".npm/_cacache/content/f", ".npm/_logs/l",
             "Library/Application Support/Pocavel/notes.txt", "Library/Preferences/com.pocavel.app.plist",
             "Library/LaunchAgents/COM.PocaVel.App.plist", "Library/Caches/Pocavel.APP/f",
             "Library/LaunchAgents/com.example.agent.plist", "Documents/a.txt", "Library/Caches/x/keep",
             "Library/Caches/dots/f", "Library/Caches/kept/f", "Library/Caches/a b/f", "Library/Caches/quote\"s'/f",
             "Library/Caches/new\nline/f", "Library/Caches/-rf/f", "Library/Caches/bad\xff/f", "Downloads/kept.zip"}) {
        // Each file holds 5000 bytes, so every folder that is moved has a nonzero size and the
        // freed_bytes checks below mean something.
        testing::write_sized(home.path() / file, 5000);
    }
    testing::write_sized(home.path() / "Library/Caches" / long_name, 5000);
    testing::write_sized(home.path() / "Library/Caches" / longest, 5000);
    // These sit below the fake system root and back the "@" cases.
    for (const char* file : {"Applications/Example.app/Contents/x", "Applications/Utilities/Example.app/x",
                             "Applications/Example.APP/x", "Applications/pocavel.app/x", "Applications/PocaVel.app/x",
                             "Applications/Notes.txt"}) {
        testing::write_sized(system.path() / file, 5000);
    }

    struct Case {
        std::string path;
        const char* error;  // nullptr: moved
    };
    // The order matters. For example, "~/.npm/_cacache/index-v5" is moved before
    // "~/.npm/_cacache", which still holds content/f and so still moves; swapped, the inner case
    // would find nothing. "~/Library/Caches/dots/../kept" resolves to Caches/kept, and the
    // x/../../.. spelling resolves to ~/Documents/a.txt, which is refused.
    const Case cases[] = {
        {"~/Library/Caches", kRefused},
        {"~/Library/Caches/app", nullptr},
        {"~/Library/Logs", kRefused},
        {"~/Library/Logs/x.log", nullptr},
        {"~/Downloads", kRefused},
        {"~/Downloads/setup.zip", nullptr},
        {"~/.Trash", kRefused},
        {"~/.Trash/old", kRefused},
        {"~/Library/Developer/CoreSimulator", kRefused},
        {"~/Library/Developer/CoreSimulator/Devices", kRefused},
        {"~/Library/Developer/Xcode/DerivedData", nullptr},
        {"~/Library/Application Support/MobileSync/Backup", kRefused},
        {"~/Library/Containers/com.apple.Notes", kRefused},
        {"~/Library/Containers/com.example.tool", nullptr},
        {"~/Library/Containers/com.apple", nullptr},
        {"~/Library/Group Containers/com.apple.notes", kRefused},
        {"~/Library/Preferences/com.apple.dock.plist", kRefused},
        {"~/Library/Application Support/com.apple.sharedfilelist", kRefused},
        {"~/Library/Caches/com.apple.Safari", nullptr},  // not a shared-data root
        {"~/.npm/_cacache/index-v5", nullptr},
        {"~/.npm/_cacache", nullptr},
        {"~/.npm/_logs", kRefused},
        {"~/.npm", kRefused},
        {"~/Library/Application Support/Pocavel/notes.txt", kRefused},
        {"~/Library/Preferences/com.pocavel.app.plist", kRefused},
        {"~/Library/LaunchAgents/COM.PocaVel.App.plist", kRefused},
        {"~/Library/Caches/Pocavel.APP", kRefused},
        {"~/Library/LaunchAgents/com.example.agent.plist", nullptr},
        {"~/Documents/a.txt", kRefused},
        {"~", kRefused},
        {"~/Library", kRefused},
        {"@/Applications/Example.app", nullptr},
        {"@/Applications/Utilities/Example.app", kRefused},
        {"@/Applications/Example.APP", kRefused},
        {"@/Applications/pocavel.app", kRefused},
        {"@/Applications/PocaVel.app", kRefused},
        {"@/Applications/Notes.txt", kRefused},
        {"@/Applications", kRefused},
        {"~/Library/Caches/nope", kNotFound},
        {"", kNotFound},
        {std::string("~/Downloads/kept.zip\0.tmp", 25), kNotFound},  // not the item before the NUL
        {"~/Library/Caches/x/../../../Documents/a.txt", kRefused},
        {"~/Library/Caches/dots/../kept", nullptr},
        {"~/Library/Caches/a b", nullptr},
        {"~/Library/Caches/quote\"s'", nullptr},
        {"~/Library/Caches/new\nline", nullptr},
        {"~/Library/Caches/-rf", nullptr},
        {"~/Library/Caches/bad\xff", nullptr},
        {"~/Library/Caches/" + long_name, nullptr},
        {"~/Library/Caches/" + too_long, kNotFound},
    };
    // The number of successes so far; each allowed case must raise the Trash count by exactly one
    // over this.
    std::size_t moved = 0;
    for (const auto& c : cases) {
        std::string requested = expand(c.path);
        SCOPED_TRACE(requested);
        // Recorded before the call so that a refused case can check that the path neither appeared
        // nor vanished; for missing paths this is false.
        bool existed = exists(requested);
        // Measured before the move; a path that cannot be measured gives 0, which is also what
        // every refused case must report.
        std::uint64_t size = get_dir_size(requested).value_or(0);
        auto results = delete_items({requested}, "en", places::process_call());
        ASSERT_TRUE(results) << results.error();
        ASSERT_EQ(results->size(), 1u);
        const auto& r = (*results)[0];
        // The path comes back passed through text::lossy_utf8, so the "bad\xff" case matches the
        // converted text rather than the raw bytes.
        EXPECT_EQ(r.path, text::lossy_utf8(requested));
        if (c.error == nullptr) {
            EXPECT_TRUE(r.success) << r.error.value_or("");
            EXPECT_EQ(r.error, std::nullopt);
            // A moved item must free exactly what get_dir_size reported for it just before the
            // move.
            EXPECT_EQ(r.freed_bytes, size);
            EXPECT_GT(r.freed_bytes, 0u);
            EXPECT_FALSE(exists(requested));
            EXPECT_EQ(trashed_count(), ++moved);
        } else {
            EXPECT_FALSE(r.success);
            EXPECT_EQ(r.error, c.error);
            EXPECT_EQ(r.freed_bytes, 0u);
            // A refusal leaves the path exactly as it was found, whether present or missing.
            EXPECT_EQ(exists(requested), existed);
            EXPECT_EQ(trashed_count(), moved);
        }
    }
    // Neither the ".." spelling that climbs to Documents nor the spelling that cuts "kept.zip" at
    // a NUL touched these files.
    EXPECT_TRUE(fs::exists(home.path() / "Documents/a.txt"));
    EXPECT_TRUE(fs::exists(home.path() / "Downloads/kept.zip"));

    // The 255-byte name passes every rule, so this request reaches the Trash and fails there; the
    // item must stay where it was.
    auto refused_by_trash = delete_items({expand("~/Library/Caches/" + longest)}, "en", places::process_call());
    ASSERT_TRUE(refused_by_trash);
    std::string error = (*refused_by_trash)[0].error.value_or("");
    // The error is the trash-failed prefix followed by the system's own reason.
    EXPECT_TRUE(error.starts_with(kTrashFailed) && error.ends_with("File name too long")) << error;
    EXPECT_TRUE(fs::exists(home.path() / "Library/Caches" / longest));
    // Every case in the table was logged, refused and missing ones included, plus this last failed
    // request.
    EXPECT_EQ(log().size(), std::size(cases) + 1);
}

// Any symbolic link on the way, or as the item itself, is refused, while the real folder the link
// points to can still be used.
TEST_F(DeleteItems, SymbolicLinksOnTheWayAreRefused) {
    testing::write_sized(home.path() / "Library/Caches/real/item", 5000);
    testing::write_sized(home.path() / "Library/Caches/real/other", 5000);
    // "link" points at "real", so "link/item" and "real/item" name the same file by two spellings.
    fs::create_directory_symlink(home.path() / "Library/Caches/real", home.path() / "Library/Caches/link");
    // The target does not exist, so the link dangles; fs::exists follows the link, which is why
    // this case reports not found rather than refused.
    fs::create_symlink(home.path() / "Library/Caches/gone", home.path() / "Library/Caches/dangling");

    // No language is given here; only the error texts are checked, and the ones compared do not
    // depend on the language.
    auto results = delete_items({expand("~/Library/Caches/link/item"), expand("~/Library/Caches/link"),
                                 expand("~/Library/Caches/dangling"), expand("~/Library/Caches/link/"),
                                expand("~/Library/Caches/real/other")},
                                std::nullopt, places::process_call());
    ASSERT_TRUE(results) << results.error();
    EXPECT_EQ((*results)[0].error, kRefused);
    EXPECT_EQ((*results)[1].error, kRefused);
    EXPECT_EQ((*results)[2].error, kNotFound);
    EXPECT_EQ((*results)[3].error, kRefused);  // a final slash must not make the link count as its target
    // The same folder reached without the link is accepted, so the refusals above come from the
    // link in the spelling, not from the folder.
    EXPECT_TRUE((*results)[4].success);
    // The refused requests left both the link and the file behind it untouched.
    EXPECT_TRUE(fs::exists(home.path() / "Library/Caches/real/item"));
    EXPECT_TRUE(fs::is_symlink(home.path() / "Library/Caches/link"));
}

// A move follows the Trash layout: the item goes under files/ with its own name, and a note in
// info/ records where it came from and when.
TEST_F(DeleteItems, AMovedItemLandsInTheTrashWithItsTrashInfo) {
    testing::write_sized(home.path() / "Library/Caches/com.example.tool/cache.db", 70000);
    std::string item = expand("~/Library/Caches/com.example.tool");
    auto results = delete_items({item}, "ja", places::process_call());
    ASSERT_TRUE(results && (*results)[0].success) << (*results)[0].error.value_or("");

    // The moved content keeps its size, and the top-level name is unchanged because the Trash held
    // nothing of that name.
    EXPECT_EQ(fs::file_size(trash() / "files/com.example.tool/cache.db"), 70000u);
    std::string info = testing::read_file(trash() / "info/com.example.tool.trashinfo");
    // The item path is used unescaped here because this name needs no percent-escaping.
    // DeletionDate carries seconds but no time zone.
    std::regex layout("\\[Trash Info\\]\nPath=" + item + "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    EXPECT_TRUE(std::regex_match(info, layout)) << info;
}

// The Trash and the clock come from the call, so a refused move needs no other user.
TEST_F(DeleteItems, ATrashThatRefusesLeavesItemsInPlaceAndLogsTheFailure) {
    testing::write_sized(home.path() / "Library/Caches/a/f", 5000);
    testing::write_sized(home.path() / "Library/Caches/b/f", 5000);
    // This Trash refuses every move with the given text, so the test needs no read-only file
    // system.
    testing::FaultyTrash trash;
    trash.failure = "the Trash folder is on a read-only file system";
    testing::FixedClock clock;
    clock.at = 1735732800;  // 2025-01-01 12:00:00 UTC, long before the test runs
    // The fake Trash and clock replace the real ones only in the services handed to call_in;
    // process_call elsewhere uses the real ones.
    auto services = testing::services_with(nullptr);
    services.trash = &trash;
    services.clock = &clock;

    auto results = delete_items({expand("~/Library/Caches/a"), expand("~/Library/Caches/b")}, "en", places::call_in(services));
    ASSERT_TRUE(results);
    for (const auto& r : *results) {
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.freed_bytes, 0u);
        EXPECT_EQ(r.error, std::string(kTrashFailed) + trash.failure);
    }
    // Both items reached the Trash: a failed move does not stop the rest of the request.
    EXPECT_EQ(trash.asked, 2);
    EXPECT_TRUE(fs::exists(home.path() / "Library/Caches/a/f"));
    EXPECT_EQ(trashed_count(), 0u);
    auto entries = log();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        // The log stamp comes from the injected clock turned into local time, not from the wall
        // clock.
        EXPECT_EQ(e.timestamp, text::local_time(clock.at, "%Y-%m-%d %H:%M:%S"));
        EXPECT_FALSE(e.success);
    }
}

// Once the first spelling has moved the item, the second finds nothing; compare the next test,
// where a failed first move turns later spellings into duplicates.
TEST_F(DeleteItems, APathTwiceIsMovedOnceThenMissing) {
    testing::write_sized(home.path() / "Library/Caches/twice/f", 5000);
    auto results = delete_items({expand("~/Library/Caches/twice"), expand("~/Library/Caches/twice")}, "en", places::process_call());
    ASSERT_TRUE(results);
    EXPECT_TRUE((*results)[0].success);
    EXPECT_EQ((*results)[1].error, kNotFound);
}

// Root may move anything, so the refused move runs as an unprivileged user in a fresh process.
TEST_F(DeleteItems, AFailedMoveKeepsTheItemAndLaterSpellingsAreDuplicates) {
    // "locked" keeps the permissions it was created with, so the unprivileged user cannot take
    // "item" out of it, while the folders opened to everyone below let "open" move and the log be
    // written.
    testing::write_sized(home.path() / "Library/Caches/locked/item/f", 5000);
    testing::write_sized(home.path() / "Library/Caches/open/f", 5000);
    fs::create_directories(home.path() / "Library/Application Support/Pocavel");
    fs::permissions(home.path() / "Library/Caches/open", fs::perms::all);
    fs::permissions(home.path() / "Library/Caches", fs::perms::all);
    fs::permissions(home.path() / "Library/Application Support/Pocavel", fs::perms::all);

    // Entries 1 and 2 resolve to the same item as entry 0, and entry 3 is a different folder.
    Json paths = {expand("~/Library/Caches/locked/item"), expand("~/Library/Caches/locked/./item"),
                  expand("~/Library/Caches/open/../locked/item"), expand("~/Library/Caches/open")};
    auto cmd = testing::as_nobody();
    // The request travels as JSON on the command line and the results come back as JSON on
    // standard output.
    cmd.insert(cmd.end(), {pocavel::testing::pocavel_binary(), "call", "delete_items", Json{{"paths", paths}, {"lang", "en"}}.dump()});
    auto run = testing::run_command(cmd);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Json results = Json::parse(run.out);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0]["success"], false);
    std::string error = results[0]["error"];
    EXPECT_TRUE(error.starts_with(kTrashFailed)) << error;
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    // These spellings are refused as duplicates even though the first attempt failed and the item
    // is still there.
    EXPECT_EQ(results[1]["error"], kRefused);
    EXPECT_EQ(results[2]["error"], kRefused);
    EXPECT_EQ(results[3]["success"], true);
    EXPECT_EQ(results[3]["error"], nullptr);
    EXPECT_TRUE(fs::exists(home.path() / "Library/Caches/locked/item/f"));
    // Only "open" reached the Trash.
    EXPECT_EQ(trashed_count(), 1u);

    auto entries = log();
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // The log keeps each path as it was spelled in the request, "/./" and "../" included, not
        // the resolved path.
        EXPECT_EQ(entries[i].path, paths[i]);
        EXPECT_EQ(entries[i].success, i == 3);
        // Logged sizes equal the reported freed bytes: 0 for the three failures and the folder's
        // size for the move.
        EXPECT_EQ(entries[i].size_bytes, results[i]["freed_bytes"]);
        // The category follows where the path lies, so refused and failed entries under Caches are
        // labelled the same as the one that moved.
        EXPECT_EQ(entries[i].category, "Cache");
    }
}

// Two requests: the first has no language and gets the labels seen below, while the second asks
// for English.
TEST_F(DeleteItems, EveryAttemptIsLoggedWithOneTimestampAndTheRequestLanguage) {
    testing::write_sized(home.path() / "Library/Caches/pip/wheels/w", 9000);
    testing::write_sized(home.path() / "Library/Logs/old.log", 9000);
    std::vector<std::string> paths{expand("~/Library/Caches/pip/wheels"), expand("~/Documents/missing"),
                                   expand("~/Library/Logs")};
    auto ja = delete_items(paths, std::nullopt, places::process_call());
    auto en = delete_items({expand("~/Library/Logs/old.log")}, "en", places::process_call());
    ASSERT_TRUE(ja && en);

    auto entries = log();
    ASSERT_EQ(entries.size(), 4u);
    // Per entry: the category label, the size, and whether it moved. The missing Documents path
    // and the refused Logs root log 0 bytes.
    const std::tuple<const char*, std::uint64_t, bool> expected[] = {
        {"プログラム関連", (*ja)[0].freed_bytes, true},
        {"その他", 0, false},
        {"システムログ", 0, false},
        {"System Logs", (*en)[0].freed_bytes, true},
    };
    std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].category, std::get<0>(expected[i]));
        EXPECT_EQ(entries[i].size_bytes, std::get<1>(expected[i]));
        EXPECT_EQ(entries[i].success, std::get<2>(expected[i]));
        EXPECT_TRUE(std::regex_match(entries[i].timestamp, stamp)) << entries[i].timestamp;
    }
    EXPECT_GT(entries[0].size_bytes, 0u);
    // Entries 0 and 2 come from the same request and so share one stamp; entry 3 belongs to a
    // later request and may differ.
    EXPECT_EQ(entries[0].timestamp, entries[2].timestamp);
}

// An empty request still writes the log file, and a request without HOME fails as a whole before
// it touches anything.
TEST_F(DeleteItems, AnEmptyListStillRewritesTheLogAndMissingHomeDoesNothing) {
    auto none = delete_items({}, "en", places::process_call());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // With the home layout used here, the log lives under Library/Application Support/Pocavel.
    fs::path log_file = home.path() / "Library/Application Support/Pocavel/deletion_log.json";
    EXPECT_EQ(testing::read_file(log_file), "[]");

    testing::write_sized(home.path() / "Library/Caches/keep/f", 5000);
    std::string keep = expand("~/Library/Caches/keep");
    // The path was expanded before HOME was removed, so the request names a real item that must
    // survive.
    ScopedEnv no_home("HOME", std::nullopt);
    // Without HOME the whole call fails with this text instead of returning per-path results.
    EXPECT_EQ(delete_items({keep}, "en", places::process_call()).error(), "environment variable not found");
    EXPECT_TRUE(fs::exists(keep));
    // The failed call did not rewrite the log either.
    EXPECT_EQ(testing::read_file(log_file), "[]");
}

// HOME here is itself a link. Paths below it are refused whether spelled through the link or
// through the real folder, while a path under the system root still moves.
TEST_F(DeleteItems, HomeReachedThroughASymbolicLinkRefusesEverythingBelowIt) {
    TempDir links;
    fs::create_directory_symlink(home.path(), links.path() / "home");
    ScopedEnv linked_home("HOME", (links.path() / "home").string());
    testing::write_sized(home.path() / "Library/Caches/c/f", 5000);
    testing::write_sized(system.path() / "Applications/Example.app/x", 5000);

    // The first two name the same cache folder: one through the linked HOME, one through the real
    // folder.
    auto results = delete_items({links.str() + "/home/Library/Caches/c", expand("~/Library/Caches/c"),
                                 expand("@/Applications/Example.app")},
                                "en", places::process_call());
    ASSERT_TRUE(results);
    EXPECT_EQ((*results)[0].error, kRefused);
    EXPECT_EQ((*results)[1].error, kRefused);
    EXPECT_TRUE((*results)[2].success) << (*results)[2].error.value_or("");
    EXPECT_TRUE(fs::exists(home.path() / "Library/Caches/c/f"));
}

// The home Trash is found from HOME at every move, so a changed HOME gets its own Trash.
TEST_F(DeleteItems, AHomeChangedAfterTheFirstMoveMovesIntoTheNewHomesTrash) {
    // The first move goes into the fixture's Trash.
    testing::write_sized(home.path() / "Library/Caches/first/f", 5000);
    ASSERT_TRUE((*delete_items({expand("~/Library/Caches/first")}, "en", places::process_call()))[0].success);

    TempDir other;
    testing::write_sized(other.path() / "Library/Caches/second/f", 5000);
    ScopedEnv other_home("HOME", other.str());
    // A second home with its own item; HOME now names it for this request.
    auto results = delete_items({other.str() + "/Library/Caches/second"}, "en", places::process_call());
    ASSERT_TRUE(results);
    EXPECT_TRUE((*results)[0].success) << (*results)[0].error.value_or("");
    // The item lands in the Trash below the new HOME.
    EXPECT_TRUE(fs::exists(other.path() / ".local/share/Trash/files/second/f"));
    // The fixture's Trash still holds only the first item, so the second did not follow the
    // earlier HOME.
    EXPECT_EQ(trashed_count(), 1u);
}

// Only absolute paths are taken. Every relative spelling fails to resolve, with the same message,
// before any lookup against the working folder.
TEST_F(DeleteItems, RelativePathsAreRefusedWithoutLookingAtTheWorkingFolder) {
    // Every spelling below names a real, movable item when read from this working folder.
    fs::path cwd = home.path() / "Library/Caches/sub";
    for (const fs::path& file : {cwd / "x", cwd / "Library/Caches/x", home.path() / "Library/Caches/x"}) {
        testing::write_sized(file, 5000);
    }
    fs::path before = fs::current_path();
    fs::current_path(cwd);
    // Read from cwd, "x" and "./Library/Caches/x" name files below sub, and "../x" names Caches/x;
    // all are refused just the same.
    for (const char* relative : {"x", "./Library/Caches/x", "Library/Caches/x", "../x"}) {
        SCOPED_TRACE(relative);
        auto results = delete_items({relative}, "en", places::process_call());
        ASSERT_TRUE(results);
        EXPECT_FALSE((*results)[0].success);
        EXPECT_EQ((*results)[0].error, std::string(kResolveFailed) + "not an absolute path");
    }
    // The working folder belongs to the whole process, so it is put back before the remaining
    // checks.
    fs::current_path(before);
    EXPECT_EQ(trashed_count(), 0u);
    EXPECT_TRUE(fs::exists(home.path() / "Library/Caches/x"));
}

// The Path line as file managers expect it: every byte but A-Z a-z 0-9 - . _ ~ and "/" as %XX.
std::string escaped(const std::string& path) {
    // Builds the Path value byte by byte; for example, "caf\xc3\xa9 100% [x]" becomes
    // "caf%C3%A9%20100%25%20%5Bx%5D".
    std::string out;
    // Reading each byte as unsigned char keeps bytes of 0x80 and above positive, as std::isalnum
    // requires and as %02X needs to print two digits.
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            // Room for '%', two hex digits and the terminating NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The restore note in the Trash whose Path names `original`, or none.
std::optional<std::string> note_for(const fs::path& trash, const std::string& original) {
    // Including the trailing newline means "/a/b" does not match a note for "/a/bc". The first
    // matching note is returned.
    const std::string line = "Path=" + escaped(original) + "\n";
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
        std::string note = testing::read_file(entry.path());
        if (note.find(line) != std::string::npos) return note;
    }
    return std::nullopt;
}

// Every item that moves must be findable from its note and listed by the Trash tool under its
// original path, including long names, names already used in the Trash, and names that need
// escaping.
TEST_F(DeleteItems, EveryMovedItemHasARestoreNoteNamingItsPath) {
    struct Case {
        std::string name;
        bool trashed_before;  // an item of the same name already lies in the Trash
    };
    // Names from 230 to 245 bytes sit near the point where a note name, or a renamed copy in the
    // Trash, no longer fits; the last name needs percent-escaping.
    const Case cases[] = {
        {std::string(240, 'r'), false},      {std::string(245, 's'), false}, {std::string(238, 't'), true},
        {std::string(230, 'u') + ".tar.gz", true}, {"caf\xc3\xa9 100% [x]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path item = home.path() / "Library/Caches" / c.name;
        // A 100-byte file of the same name goes to the Trash first, so the folder moved next meets
        // a name already taken there.
        if (c.trashed_before) {
            testing::write_sized(item, 100);
            ASSERT_TRUE((*delete_items({item.string()}, "en", places::process_call()))[0].success);
        }
        // The item is now a folder under the name the earlier file had.
        testing::write_sized(item / "data", 5000);
        auto results = delete_items({item.string()}, "en", places::process_call());
        ASSERT_TRUE(results);
        const auto& r = (*results)[0];
        if (!r.success) {  // refusing is fine, as long as nothing moved
            EXPECT_TRUE(fs::exists(item / "data")) << r.error.value_or("");
            continue;
        }
        EXPECT_FALSE(exists(item.string()));
        // The note is found by its Path line rather than by file name, because an item meeting a
        // taken name may sit in the Trash under another name.
        auto note = note_for(trash(), item.string());
        ASSERT_TRUE(note) << "no restore note names the item";
        // The Path value is only checked for being present here, since note_for already matched it
        // in escaped form.
        std::regex layout("\\[Trash Info\\]\nPath=[^\n]+\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
        EXPECT_TRUE(std::regex_match(*note, layout)) << *note;
    }

    // The Trash tool lists every item under its original path.
    auto listed = testing::run_command({"trash-list"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    for (const auto& c : cases) {
        std::string original = (home.path() / "Library/Caches" / c.name).string();
        // Where an earlier file shares the name, either listing of that path satisfies the search.
        EXPECT_NE(listed.out.find(" " + original + "\n"), std::string::npos) << original << "\n" << listed.out;
    }
}

// The notes of one request are synced together at its end; each is still whole and the Trash tool
// lists every item of the request under its original path.
TEST_F(DeleteItems, EveryItemOfALargeRequestIsListedByTheTrashTool) {
    // Forty folders named with a space are moved in one request, so every note needs the space
    // escaped.
    std::vector<std::string> items;
    for (int i = 0; i < 40; ++i) {
        // The names differ, so each keeps its own name in the Trash and the notes can be told
        // apart.
        items.push_back(home.str() + "/Library/Caches/batch " + std::to_string(i));
        testing::write_sized(items.back() + "/data", 100);
    }
    auto results = delete_items(items, "en", places::process_call());
    ASSERT_TRUE(results);
    for (const auto& r : *results) EXPECT_TRUE(r.success) << r.path << " " << r.error.value_or("");

    auto listed = testing::run_command({"trash-list"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    for (const auto& item : items) {
        // Every item is listed, so none of the notes written in this one request was left
        // unreadable.
        EXPECT_NE(listed.out.find(" " + item + "\n"), std::string::npos) << item;
        auto note = note_for(trash(), item);
        ASSERT_TRUE(note) << item;
        // Each note ends with its newline and carries a DeletionDate, so none was cut short.
        EXPECT_TRUE(note->ends_with("\n") && note->find("DeletionDate=") != std::string::npos) << *note;
    }
    // One log entry per item.
    EXPECT_EQ(log().size(), items.size());
}

TEST_F(DeleteItems, TheTrashToolPutsAMovedItemBack) {
    // The content is known text, so the restore can be checked byte for byte.
    testing::write_file(home.path() / "Library/Caches/restore me/notes.txt", "keep this");
    std::string item = expand("~/Library/Caches/restore me");
    ASSERT_TRUE((*delete_items({item}, "en", places::process_call()))[0].success);
    ASSERT_FALSE(fs::exists(item));

    // The tool asks which item to restore; the only one listed is number 0.
    auto restored = testing::run_command(
        {"sh", "-c", "echo 0 | trash-restore \"$1\"", "sh", (home.path() / "Library/Caches").string()});
    EXPECT_EQ(restored.exit_code, 0) << restored.out << restored.err;
    // The folder is back at its original path with its content unchanged.
    EXPECT_EQ(testing::read_file(fs::path(item) / "notes.txt"), "keep this");
    EXPECT_EQ(trashed_count(), 0u);
}

// Another process of the user flips a folder on the way with a link to an outside folder while
// the request runs. Whatever the timing, only the inside item may ever move.
TEST_F(DeleteItems, AFolderSwappedForALinkMidRequestNeverLetsAnOutsideItemMove) {
    // Holds the file that must never move; its content is checked after every attempt.
    TempDir outside;
    testing::write_file(outside.path() / "item", "outside");
    fs::path caches = home.path() / "Library/Caches";
    fs::create_directories(caches / "swap");
    fs::create_directory_symlink(outside.path(), caches / "swap.link");
    // A handle on the real folder taken before any swapping, so "item" can be recreated inside it
    // whatever name it currently has.
    platform::UniqueFd real(::open((caches / "swap").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(real);

    std::atomic<bool> stop{false};
    // RENAME_EXCHANGE swaps both names in one step, so at any instant "swap" is either the real
    // folder or the link to outside.
    std::thread flipper([&] {
        while (!stop) ::renameat2(AT_FDCWD, (caches / "swap").c_str(), AT_FDCWD, (caches / "swap.link").c_str(),
                                  RENAME_EXCHANGE);
    });
    bool inside_moved = false;
    for (int attempt = 0; attempt < 200; ++attempt) {
        // O_CREAT without truncation puts the inside item back after a successful move and leaves
        // it alone otherwise.
        platform::UniqueFd item(::openat(real.get(), "item", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(item);
        // Always the same spelling; depending on timing it names either the inside item or,
        // through the link, the outside one.
        auto results = delete_items({(caches / "swap/item").string()}, "en", places::process_call());
        ASSERT_TRUE(results);
        inside_moved = inside_moved || (*results)[0].success;
        // Were the outside file ever moved, this read would fail on the attempt that moved it.
        ASSERT_EQ(testing::read_file(outside.path() / "item"), "outside") << "attempt " << attempt;
    }
    stop = true;
    flipper.join();
    // At least one of the 200 attempts must succeed, so the check above is not passing just
    // because every request was refused.
    EXPECT_TRUE(inside_moved);
    // No note in the Trash names the outside file.
    EXPECT_EQ(note_for(trash(), (outside.path() / "item").string()), std::nullopt);
}

// GIO writes the note of an item on another file system through a name 7 bytes longer and leaves
// it empty when that fails, so such names are refused there before anything moves.
TEST_F(DeleteItems, ALongNameOnAnotherFileSystemIsRefusedBeforeItMoves) {
    // The case only means something when /dev/shm is on a different file system from HOME; when it
    // is not, the test is skipped.
    struct stat home_st{}, shm_st{};
    if (::stat("/dev/shm", &shm_st) != 0 || ::stat(home.str().c_str(), &home_st) != 0 ||
        shm_st.st_dev == home_st.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    }
    // mkdtemp fills in the X's in place, which is why the string's own buffer is passed.
    std::string root = "/dev/shm/pocavel-delete-XXXXXX";
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    // Removes the shm folder when the test ends, including when an ASSERT returns early.
    struct Cleanup {
        std::string path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{root};
    // The system root moves to shm so an Applications bundle there passes the rules and reaches
    // the Trash.
    ScopedEnv shm_system_root("POCAVEL_SYSTEM_ROOT", root);
    // 236 bytes plus ".app" makes a 240-byte name. Its note name, NAME.trashinfo, is 250 bytes,
    // and 7 more make 257, past the 255-byte limit.
    fs::path bundle = fs::path(root) / "Applications" / (std::string(236, 'b') + ".app");
    testing::write_sized(bundle / "Contents/x", 5000);

    auto results = delete_items({bundle.string()}, "en", places::process_call());
    ASSERT_TRUE(results);
    std::string error = (*results)[0].error.value_or("");
    // Refused with the trash-failed prefix and a "too long" reason, and the bundle stays in place.
    EXPECT_TRUE(error.starts_with(kTrashFailed) && error.find("too long") != std::string::npos) << error;
    EXPECT_TRUE(fs::exists(bundle / "Contents/x"));
}

// A request killed midway leaves a log that names every item it moved but the one in hand.
TEST_F(DeleteItems, AKilledRequestHasLoggedWhatItMoved) {
    // Many 1-byte items, so the request runs long enough to be killed partway through.
    constexpr int kItems = 1000;
    Json paths = Json::array();
    for (int i = 0; i < kItems; ++i) {
        fs::path item = home.path() / "Library/Caches/k" / ("i" + std::to_string(i));
        testing::write_file(item, "x");
        paths.push_back(item.string());
    }
    // Runs the request in a child process that can be killed at any point.
    auto child = testing::start_background(
        {pocavel::testing::pocavel_binary(), "call", "delete_items", Json{{"paths", paths}, {"lang", "en"}}.dump()});
    auto waited = std::chrono::steady_clock::now();
    // Waits until at least 20 items are in the Trash, or until 120 seconds pass, before the child
    // is killed with SIGKILL and reaped.
    while (trashed_count() < 20 && std::chrono::steady_clock::now() - waited < std::chrono::seconds(120)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out_fd);
    // A child that exited normally finished the whole list, and nothing would be learned.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the request finished before it could be killed";

    std::set<std::string> trashed;
    // Names are unique (i0 to i999), so every item keeps its name in the Trash and names can be
    // compared directly.
    for (const auto& entry : fs::directory_iterator(trash() / "files")) trashed.insert(entry.path().filename());
    ASSERT_GE(trashed.size(), 20u);
    // The log keeps only its newest entries; a larger share would leave nothing to compare.
    ASSERT_LT(trashed.size(), kDeletionLogLimit);
    std::set<std::string> logged;
    for (const auto& entry : log()) {
        if (entry.success) logged.insert(fs::path(entry.path).filename());
    }
    // Every move the log reports really happened; std::includes works here because std::set keeps
    // both sets sorted.
    EXPECT_TRUE(std::includes(trashed.begin(), trashed.end(), logged.begin(), logged.end()));
    // At most one item moved without being logged, namely the one in hand when the kill came.
    EXPECT_LE(trashed.size() - logged.size(), 1u) << trashed.size() << " moved, " << logged.size() << " logged";
}

}  // namespace
}  // namespace pocavel::storage
