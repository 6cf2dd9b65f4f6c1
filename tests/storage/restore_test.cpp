/*
 * Tests putting items back from the Trash of a temporary home built with the xdg layout. Most
 * tests trash items through delete_items, then call restore_items or trash_status and check three
 * things: the files at their original paths, the Trash's files and info folders, and what the
 * independent trash-list client still shows. Several tests also read the restore and deletion
 * logs, which every put-back and cleanup appends to. Faults are injected by swapping the trash
 * service for a FaultyTrash passed through places::call_in. Concurrency and interruption are
 * tested by running the program's binary in a second process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "places/call.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "storage/restore.hpp"
#include "storage/restore_log.hpp"
#include "support/fake_services.hpp"
#include "storage/putback_text.hpp"
#include "support/fixture.hpp"

// Putting back from the real Trash of a fixture home, read and moved by the program itself: no
// session bus is reachable in any of these tests.

namespace pocavel::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using namespace putback_text;
using testing::TempXdgHome;

// Expected prefix of the error for a move the trash service refused; the test appends the
// service's own message to it.
constexpr const char* kRestoreFailed = "元に戻せんかったばい / Put back failed: ";
// Expected start of stderr when the Trash as a whole cannot be read; only the prefix is compared
// because the reason follows it.
constexpr const char* kTrashUnreadable = "ゴミ箱を読み取れんかったばい / The Trash could not be read: ";

// Members are built in declaration order, so the layout variable is set before the temporary home
// is made.
class PutBack : public ::testing::Test {
protected:
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "xdg"};
    TempXdgHome home;
    ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};

    // Turns a home-relative path into the absolute string form that restore_items and trash_status
    // take.
    std::string at(const std::string& relative) const { return (home.path() / relative).string(); }
    fs::path trash() const { return home.path() / ".local/share/Trash"; }
    // Counts only the top-level entries of files, so a trashed folder counts once. Gives 0 before
    // anything has been trashed and the folder exists.
    std::size_t trashed_count() const {
        if (!fs::exists(trash() / "files")) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(trash() / "files"), {}));
    }
    // A failed ASSERT here returns from this helper only; gtest still records the failure against
    // the calling test.
    void clean(const std::vector<std::string>& paths) const {
        auto results = delete_items(paths, "en", places::process_call());
        ASSERT_TRUE(results);
        for (const auto& r : *results) ASSERT_TRUE(r.success) << r.path << ": " << r.error.value_or("");
    }
    // What an independent client of the Trash lists.
    std::string trash_list() const {
        // The exit code is checked without aborting, so a failing trash-list still returns its
        // output.
        auto listed = testing::run_command({"trash-list"});
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        return listed.out;
    }
    bool listed(const std::string& original) const {
        // The leading space and trailing newline match whole paths only. Without them, asking
        // about ".../.cache/app" would also match a line ending in ".../.cache/app data".
        return trash_list().find(" " + original + "\n") != std::string::npos;
    }
    // A note written by hand, as another program (or a damaged disk) might leave it.
    void hand_trash(const std::string& name, const std::string& path_line) const {
        testing::write_file(trash() / "files" / name, "trashed by hand");
        testing::write_file(trash() / "info" / (name + ".trashinfo"),
                            "[Trash Info]\nPath=" + path_line + "\nDeletionDate=2024-01-02T03:04:05\n");
    }
};

// Trashes a nested tree and a single file, then puts both back and checks contents, the empty
// folder, the Trash and both logs.
TEST_F(PutBack, PutsBackWhatACleanupMovedWithItsContent) {
    // A folder tree and a file whose names have spaces and non-ASCII characters.
    const std::string tree = at(".cache/app data");
    const std::string file = at(".cache/Ünïcode näme ✓.txt");
    // 70,000 bytes in a doubly nested folder with a non-ASCII name, so the content check covers
    // more than a tiny file at the top.
    testing::write_file(fs::path(tree) / "sub/deeper/ファイル.bin", std::string(70'000, 'x'));
    testing::write_file(fs::path(tree) / "top.txt", "top");
    fs::create_directories(fs::path(tree) / "empty");
    testing::write_file(file, "the file");
    clean({tree, file});
    ASSERT_FALSE(fs::exists(tree));
    ASSERT_TRUE(listed(tree));

    // Results come back in input order; the third path was never trashed, so it reports in_trash
    // false rather than an error.
    auto before = trash_status({tree, file, at(".cache/never")}, places::process_call());
    ASSERT_TRUE(before) << before.error();
    EXPECT_TRUE((*before)[0].in_trash);
    EXPECT_TRUE((*before)[1].in_trash);
    EXPECT_FALSE((*before)[2].in_trash);

    // Asked in the reverse of the trashing order; [0] must be the file, showing results follow the
    // request and not the Trash.
    auto restored = restore_items({file, tree}, places::process_call());
    ASSERT_TRUE(restored) << restored.error();
    ASSERT_EQ(restored->size(), 2u);
    for (const auto& r : *restored) EXPECT_TRUE(r.success) << r.path << ": " << r.error.value_or("");
    EXPECT_EQ((*restored)[0].path, file);
    EXPECT_EQ(testing::read_file(fs::path(tree) / "sub/deeper/ファイル.bin"), std::string(70'000, 'x'));
    EXPECT_EQ(testing::read_file(fs::path(tree) / "top.txt"), "top");
    EXPECT_TRUE(fs::is_directory(fs::path(tree) / "empty"));
    EXPECT_EQ(testing::read_file(file), "the file");

    // Gone from the Trash for every reader: the program, the Trash folders and trash-list.
    auto after = trash_status({tree, file}, places::process_call());
    ASSERT_TRUE(after);
    EXPECT_FALSE((*after)[0].in_trash);
    EXPECT_FALSE((*after)[1].in_trash);
    // Both the files entries and their info notes must be gone, not just the items moved.
    EXPECT_EQ(trashed_count(), 0u);
    EXPECT_TRUE(fs::is_empty(trash() / "info"));
    EXPECT_FALSE(listed(tree));
    EXPECT_FALSE(listed(file));

    // Each put-back is in the restore log, beside an unchanged deletion log.
    auto log = get_restore_log(places::process_call());
    ASSERT_TRUE(log);
    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ((*log)[0].path, file);
    EXPECT_EQ((*log)[1].path, tree);
    EXPECT_TRUE((*log)[1].success);
    // A put-back adds to the restore log and leaves the two deletion entries in place.
    EXPECT_EQ(get_deletion_log()->size(), 2u);
    // The two logs must sit side by side in the same folder.
    EXPECT_EQ(fs::path(*restore_log_path(places::process_call().homes)).parent_path(), fs::path(*deletion_log_path(places::process_call().homes)).parent_path());
}

// The same path is trashed three times, leaving three Trash entries that differ only in content.
TEST_F(PutBack, TheNewestItemFromAPathComesBackFirst) {
    const std::string item = at(".cache/app/settings.json");
    for (const char* content : {"oldest", "middle", "newest"}) {
        testing::write_file(item, content);
        clean({item});
    }
    auto restored = restore_items({item}, places::process_call());
    ASSERT_TRUE(restored);
    ASSERT_TRUE((*restored)[0].success) << (*restored)[0].error.value_or("");
    EXPECT_EQ(testing::read_file(item), "newest");
    // Two older copies remain, so the path still counts as in the Trash after one put-back.
    EXPECT_TRUE((*trash_status({item}, places::process_call()))[0].in_trash);

    // The same path asked twice in one request: the second finds its place taken.
    fs::remove(item);
    // The first request takes the next newest copy ("middle"). The second finds that copy now in
    // place and fails with kOccupied, so only "oldest" stays trashed.
    restored = restore_items({item, item}, places::process_call());
    ASSERT_TRUE(restored);
    EXPECT_TRUE((*restored)[0].success);
    EXPECT_EQ((*restored)[1].error, kOccupied);
    EXPECT_EQ(testing::read_file(item), "middle");
    EXPECT_EQ(trashed_count(), 1u);
}

// A file made at the original path after trashing must survive, and the trashed copy must stay
// listed.
TEST_F(PutBack, AnOccupiedPlaceIsNeverOverwritten) {
    const std::string item = at(".cache/app/cache.db");
    testing::write_file(item, "trashed");
    clean({item});
    testing::write_file(item, "made since");

    auto restored = restore_items({item}, places::process_call());
    ASSERT_TRUE(restored);
    EXPECT_FALSE((*restored)[0].success);
    EXPECT_EQ((*restored)[0].error, kOccupied);
    EXPECT_EQ(testing::read_file(item), "made since");
    EXPECT_TRUE(listed(item));
    EXPECT_EQ(trashed_count(), 1u);
    // Failed put-backs are logged too, with their error.
    auto log = get_restore_log(places::process_call());
    ASSERT_EQ(log->size(), 1u);
    EXPECT_FALSE((*log)[0].success);
    EXPECT_EQ((*log)[0].error, kOccupied);
}

TEST_F(PutBack, MissingFoldersOnTheWayAreMadeAgain) {
    const std::string item = at(".cache/app/deep/er/file.txt");
    testing::write_file(item, "content");
    clean({item});
    // Removes every folder above the item so the put-back has to recreate the whole chain.
    fs::remove_all(at(".cache"));

    auto restored = restore_items({item}, places::process_call());
    ASSERT_TRUE(restored);
    EXPECT_TRUE((*restored)[0].success) << (*restored)[0].error.value_or("");
    EXPECT_EQ(testing::read_file(item), "content");
}

// Six entries in total: four hand-written notes and two items trashed by gio from places outside
// the cleanable ones.
TEST_F(PutBack, OnlyPlainPathsInsideTheCleanablePlacesOfHomeAreFollowed) {
    // Hand-written notes: outside the home folder, through "..", relative, with a broken escape.
    hand_trash("outside", "/tmp/pocavel-put-back-outside");
    hand_trash("dotdot", at(".cache/app") + "/../../../etc/pocavel-put-back");
    hand_trash("relative", "app/relative");
    hand_trash("broken", at(".cache/app") + "/broken%zz");
    // Trashed by another client from places the program may not clean.
    testing::write_file(at("Documents/letter.txt"), "private");
    testing::write_file(at(".local/share/keyrings/login.keyring"), "secret");
    for (const char* p : {"Documents/letter.txt", ".local/share/keyrings/login.keyring"}) {
        ASSERT_EQ(testing::run_command({"gio", "trash", at(p)}).exit_code, 0);
    }
    const std::size_t trashed = trashed_count();
    // Guards the setup: a miscount here would make the unchanged-count check below meaningless.
    ASSERT_EQ(trashed, 6u);

    struct Case {
        std::string path;
        const char* error;
    };
    // The cleanable folder itself and the home folder are refused just like outside paths. Only a
    // plain path below a cleanable place that has no Trash entry gets kNotInTrash.
    const Case cases[] = {
        {"/tmp/pocavel-put-back-outside", kRefusedPlace},
        {at(".cache/app") + "/../../../etc/pocavel-put-back", kRefusedPlace},
        // A relative note in the home Trash names nothing; a lenient reader takes it below the data folder.
        {at(".local/share/app/relative"), kUnsafeNote},
        {at("Documents/letter.txt"), kRefusedPlace},
        {at(".local/share/keyrings/login.keyring"), kRefusedPlace},
        {"relative/path", kRefusedPlace},
        {at(".cache"), kRefusedPlace},
        {home.str(), kRefusedPlace},
        {at(".cache/app/never-trashed"), kNotInTrash},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.path);
    auto restored = restore_items(paths, places::process_call());
    ASSERT_TRUE(restored) << restored.error();
    ASSERT_EQ(restored->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE((*restored)[i].success) << cases[i].path;
        EXPECT_EQ((*restored)[i].error, cases[i].error) << cases[i].path;
    }
    // No case may move anything out of the Trash.
    EXPECT_EQ(trashed_count(), trashed);
    // None of the refused targets may have been created, including those reached through ".." or a
    // relative note.
    EXPECT_FALSE(fs::exists("/tmp/pocavel-put-back-outside"));
    EXPECT_FALSE(fs::exists("/etc/pocavel-put-back"));
    EXPECT_FALSE(fs::exists(at(".local/share/app/relative")));
    EXPECT_FALSE(fs::exists(at("Documents/letter.txt")));

    // A damaged note counts as absent.
    EXPECT_FALSE((*trash_status({at(".local/share/app/relative")}, places::process_call()))[0].in_trash);
}

// Replaces the parent folder with a symbolic link to another folder, so following it would write
// outside the cleanable place.
TEST_F(PutBack, ALinkOnTheWayIsNeverFollowed) {
    const std::string item = at(".cache/app/f.txt");
    testing::write_file(item, "x");
    clean({item});
    fs::remove_all(at(".cache/app"));
    fs::create_directories(at("elsewhere"));
    fs::create_directory_symlink(at("elsewhere"), at(".cache/app"));

    auto restored = restore_items({item}, places::process_call());
    ASSERT_TRUE(restored);
    EXPECT_EQ((*restored)[0].error, kRefusedPlace);
    // The link's target must stay empty and the item must stay trashed.
    EXPECT_TRUE(fs::is_empty(at("elsewhere")));
    EXPECT_EQ(trashed_count(), 1u);
}

// The folder is trashed by gio rather than by the program, so its note and layout come from
// another client.
TEST_F(PutBack, AnItemTrashedByAnotherClientComesBack) {
    const std::string item = at(".cache/other client/data.bin");
    testing::write_file(item, "from gio");
    ASSERT_EQ(testing::run_command({"gio", "trash", at(".cache/other client")}).exit_code, 0);
    ASSERT_TRUE(listed(at(".cache/other client")));

    auto restored = restore_items({at(".cache/other client")}, places::process_call());
    ASSERT_TRUE(restored);
    EXPECT_TRUE((*restored)[0].success) << (*restored)[0].error.value_or("");
    EXPECT_EQ(testing::read_file(item), "from gio");
    EXPECT_FALSE(listed(at(".cache/other client")));
}

TEST_F(PutBack, AFailedMoveLeavesTheItemInTheTrash) {
    const std::string item = at(".cache/app/f.txt");
    testing::write_file(item, "x");
    clean({item});
    // The faulty trash service reports this failure when asked to move an item back; the rest of
    // the services are the real ones.
    testing::FaultyTrash faulty;
    faulty.restore_failure = "Permission denied";
    auto os = platform::system_services();
    os.trash = &faulty;

    auto restored = restore_items({item}, places::call_in(os));
    ASSERT_TRUE(restored);
    // The reported error is the fixed prefix followed by the service's message.
    EXPECT_EQ((*restored)[0].error, std::string(kRestoreFailed) + "Permission denied");
    // The item must not appear at its original path and must still be listed in the Trash.
    EXPECT_FALSE(fs::exists(item));
    EXPECT_TRUE(listed(item));
}

// The hook runs inside the trash service just before the move, after restore_items has already
// found the place free.
TEST_F(PutBack, AnItemPutInPlaceJustBeforeTheMoveIsKept) {
    // Between the checks and the move, something appears at the original path: the move itself
    // refuses to replace it.
    const std::string item = at(".cache/app/race.txt");
    testing::write_file(item, "trashed");
    clean({item});
    testing::FaultyTrash racing;
    racing.before_restore = [&] { testing::write_file(item, "arrived meanwhile"); };
    auto os = platform::system_services();
    os.trash = &racing;

    auto restored = restore_items({item}, places::call_in(os));
    ASSERT_TRUE(restored);
    // The move reports the place as occupied rather than replacing the file that arrived
    // meanwhile.
    EXPECT_EQ((*restored)[0].error, kOccupied);
    EXPECT_EQ(testing::read_file(item), "arrived meanwhile");
    EXPECT_TRUE(listed(item));
}

TEST_F(PutBack, AnUnreadableTrashMovesNothing) {
    const std::string item = at(".cache/app/f.txt");
    testing::write_file(item, "x");
    clean({item});
    // The notes' folder replaced by a file: the Trash cannot be read as a whole.
    fs::rename(trash() / "info", at("info-aside"));
    testing::write_file(trash() / "info", "not a folder");

    // Runs the binary with the request as JSON so the exit code and stderr of a whole-Trash
    // failure can be checked.
    auto run = testing::run_pocavel({"call", "restore_items", R"({"paths": [")" + item + R"("]})"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.starts_with(kTrashUnreadable)) << run.err;
    EXPECT_EQ(trashed_count(), 1u);
    EXPECT_FALSE(fs::exists(item));
}

// Twelve items are put back in another process while this process cleans twelve others and makes
// one put-back request of its own. Both logs must end up with every entry.
TEST_F(PutBack, APutBackAndACleanupAtOnceLoseNoLogEntry) {
    // Items to put back, trashed first; then a put-back in another process while this one cleans.
    std::vector<std::string> to_restore, to_clean;
    for (int i = 0; i < 12; ++i) {
        to_restore.push_back(at(".cache/back/" + std::to_string(i)));
        to_clean.push_back(at(".cache/gone/" + std::to_string(i)));
        testing::write_file(to_restore.back(), "r");
        testing::write_file(to_clean.back(), "c");
    }
    clean(to_restore);

    Json args{{"paths", to_restore}};
    std::thread other([&] {
        auto run = testing::run_pocavel({"call", "restore_items", args.dump()});
        EXPECT_EQ(run.exit_code, 0) << run.err;
    });
    // Both threads take the vectors by reference; neither vector is changed until both joins
    // below.
    std::thread same([&] { clean(to_clean); });
    // This path was never trashed, so the call fails per item but still writes one restore log
    // entry.
    auto in_process = restore_items({at(".cache/back/never")}, places::process_call());
    EXPECT_TRUE(in_process);
    other.join();
    same.join();

    for (const auto& p : to_restore) EXPECT_EQ(testing::read_file(p), "r");
    for (const auto& p : to_clean) EXPECT_FALSE(fs::exists(p));
    // 12 trashed before the race plus 12 during it gives 24 deletion entries.
    EXPECT_EQ(get_deletion_log()->size(), to_restore.size() + to_clean.size());
    // 12 from the other process plus the one failed request here gives 13 restore entries.
    EXPECT_EQ(get_restore_log(places::process_call())->size(), to_restore.size() + 1);
}

// Each item is a folder with a file inside, so a move cut short could show up as a missing or
// partial folder.
TEST_F(PutBack, AnInterruptedPutBackLeavesEachItemInTheTrashOrInPlace) {
    std::vector<std::string> items;
    for (int i = 0; i < 40; ++i) {
        items.push_back(at(".cache/many/" + std::to_string(i)));
        testing::write_file(fs::path(items.back()) / "content", std::to_string(i));
    }
    clean(items);

    Json args{{"paths", items}};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string bin = pocavel::testing::pocavel_binary();
        const std::string json = args.dump();
        // Replaces the child with the binary; the argument list ends with a null pointer cast to
        // char* as execl requires.
        execl(bin.c_str(), bin.c_str(), "call", "restore_items", json.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the parent's atexit handlers and stdio flushing
        // in the forked copy.
        _exit(127);
    }
    // Killed once the first items are back, well before all of them are.
    for (int waited = 0; waited < 2000 && !fs::exists(items.front()); waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGKILL);
    // Reaps the child so no move is still running while the results are checked.
    waitpid(child, nullptr, 0);

    const std::string in_trash = trash_list();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool back = fs::exists(items[i]);
        const bool trashed = in_trash.find(" " + items[i] + "\n") != std::string::npos;
        // Exactly one of the two must hold: an item both back and still listed, or neither, fails.
        EXPECT_TRUE(back != trashed) << items[i] << " back " << back << " in the Trash " << trashed;
        if (back) {
            // Any item that is back must carry its own content, not a partial or swapped copy.
            EXPECT_EQ(testing::read_file(fs::path(items[i]) / "content"), std::to_string(i));
        }
    }
}

TEST_F(PutBack, ADamagedRestoreLogIsKeptAside) {
    const std::string item = at(".cache/app/f.txt");
    testing::write_file(item, "x");
    clean({item});
    const fs::path log = *restore_log_path(places::process_call().homes);
    // A log whose only entry lacks the fields of a real entry, written before the put-back.
    testing::write_file(log, "[{\"timestamp\": 1}]");

    ASSERT_TRUE((*restore_items({item}, places::process_call()))[0].success);
    auto entries = get_restore_log(places::process_call());
    // The damaged content is not read as an entry, so the log holds only the new put-back.
    ASSERT_EQ(entries->size(), 1u);
    std::size_t kept = 0;
    for (const auto& e : fs::directory_iterator(log.parent_path())) {
        // The damaged file must be kept beside the log under a name starting "restore_log.json."
        // and ending ".corrupt", with its bytes unchanged.
        if (e.path().filename().string().starts_with("restore_log.json.") && e.path().extension() == ".corrupt") {
            ++kept;
            EXPECT_EQ(testing::read_file(e.path()), "[{\"timestamp\": 1}]");
        }
    }
    EXPECT_EQ(kept, 1u);
    // The deletion log is separate and untouched by the damaged restore log.
    EXPECT_EQ(get_deletion_log()->size(), 1u);
}

TEST_F(PutBack, TheMacosLayoutPutsBackIntoItsOwnPlaces) {
    // Declared inside the test, so it overrides the fixture's xdg setting for this test only.
    ScopedEnv macos{"POCAVEL_HOME_LAYOUT", "macos"};
    const std::string item = at("Library/Caches/com.example.app/blob");
    testing::write_file(item, "mac");
    clean({item});
    // Under this layout the logs live below Library/Application Support.
    ASSERT_TRUE(fs::exists(at("Library/Application Support/Pocavel/deletion_log.json")));

    auto restored = restore_items({item, at("Documents/f")}, places::process_call());
    ASSERT_TRUE(restored);
    EXPECT_TRUE((*restored)[0].success) << (*restored)[0].error.value_or("");
    // Documents is refused under this layout as well.
    EXPECT_EQ((*restored)[1].error, kRefusedPlace);
    EXPECT_EQ(testing::read_file(item), "mac");
    EXPECT_TRUE(fs::exists(at("Library/Application Support/Pocavel/restore_log.json")));
}

}  // namespace
}  // namespace pocavel::storage
