/*
 * Tests putting items back from the freedesktop Trash folders with the session bus address unset,
 * so every lookup reads the `files` and `info` folders directly. A fixture switches to the XDG
 * home layout and provides a temporary home. Its helpers trash items with `delete_items`, ask
 * `trash_status`, and read the `trash-list` tool's listing. The tests cover repeated round trips,
 * items trashed by `gio` and `trash-put`, malformed or special notes that must be refused
 * untouched, `directorysizes` upkeep, and concurrent renames or creations during a put-back. A
 * final test covers a tmpfs mount's own Trash folders inside a private user and mount namespace.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "places/call.hpp"
#include "storage/delete.hpp"
#include "storage/restore.hpp"
#include "support/fake_services.hpp"
#include "storage/putback_text.hpp"
#include "support/fixture.hpp"

// Putting back read straight from the Trash folders, with no session bus at all: items trashed by
// the program, by other clients and by hand, hostile notes, a mount's own Trash, and folders or
// files changing under a put-back.

namespace pocavel::storage {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using namespace putback_text;
using testing::TempDir;
using testing::TempXdgHome;


// Each test gets the XDG layout, no session bus and a fresh home. The members are built in
// declaration order, so the environment is set before the home exists.
class PutBackWithoutBus : public ::testing::Test {
protected:
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "xdg"};
    ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    TempXdgHome home;

    std::string at(const std::string& relative) const { return (home.path() / relative).string(); }
    fs::path trash() const { return home.path() / ".local/share/Trash"; }
    // Every path must be trashed successfully, or the test stops here with that path's error.
    void clean(const std::vector<std::string>& paths) const {
        auto results = delete_items(paths, "en", places::process_call());
        ASSERT_TRUE(results);
        for (const auto& r : *results) ASSERT_TRUE(r.success) << r.path << ": " << r.error.value_or("");
    }
    // Asks about a single path and reports false both when the query fails and when the item is
    // not in the Trash.
    bool in_trash(const std::string& p) const {
        auto status = trash_status({p}, places::process_call());
        EXPECT_TRUE(status) << status.error();
        return status && (*status)[0].in_trash;
    }
    std::string trash_list() const {
        auto listed = testing::run_command({"trash-list"});
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        return listed.out;
    }
    bool listed(const std::string& original) const {
        // The leading space and trailing newline keep a path from matching a longer listed path
        // that contains it.
        return trash_list().find(" " + original + "\n") != std::string::npos;
    }
    std::size_t trashed_count() const {
        if (!fs::exists(trash() / "files")) return 0;
        // Counts the entries in the Trash `files` folder, where a missing folder counts as zero.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(trash() / "files"), {}));
    }
};

// Trashing and putting back the same folder five times must find the newest copy every round. The
// item and its note are both removed each time, so nothing accumulates.
TEST_F(PutBackWithoutBus, TheSamePathMovedAndPutBackAgainIsFoundEveryTime) {
    const std::string item = at(".cache/app/again");
    for (int round = 0; round < 5; ++round) {
        // The round number is written into the folder so that each put-back can be checked against
        // the copy trashed that round.
        testing::write_file(fs::path(item) / "round", std::to_string(round));
        clean({item});
        ASSERT_TRUE(in_trash(item)) << "round " << round;
        auto restored = restore_items({item}, places::process_call());
        ASSERT_TRUE(restored) << restored.error();
        ASSERT_TRUE((*restored)[0].success) << "round " << round << ": " << (*restored)[0].error.value_or("");
        EXPECT_EQ(testing::read_file(fs::path(item) / "round"), std::to_string(round));
        EXPECT_FALSE(in_trash(item)) << "round " << round;
        fs::remove_all(item);
    }
    // After the last round, both the `files` and `info` folders must be empty.
    EXPECT_EQ(trashed_count(), 0u);
    EXPECT_TRUE(fs::is_empty(trash() / "info"));
}

// Each client trashes two items with the same original path. Put-backs must return the newest copy
// first and drop each entry from that client's listing.
TEST_F(PutBackWithoutBus, ItemsTrashedByOtherClientsComeBackAndLeaveTheirListing) {
    // Each client names a second item of the same name its own way ("name.2", "name_1", ...).
    struct Client {
        std::vector<std::string> trash;
    };
    const Client clients[] = {{{"gio", "trash"}}, {{"trash-put"}}};
    for (const auto& client : clients) {
        // The item lives under a folder named after the client's command so that the two clients
        // never share a path.
        const std::string item = at(".cache/" + client.trash[0] + "/data.bin");
        for (const char* content : {"first", "second"}) {
            testing::write_file(item, content);
            auto argv = client.trash;
            argv.push_back(item);
            auto run = testing::run_command(argv);
            ASSERT_EQ(run.exit_code, 0) << client.trash[0] << ": " << run.err;
        }
        ASSERT_TRUE(listed(item)) << client.trash[0];
        ASSERT_TRUE(in_trash(item)) << client.trash[0];

        // The second write was trashed last, so it comes back first.
        for (const char* content : {"second", "first"}) {
            auto restored = restore_items({item}, places::process_call());
            ASSERT_TRUE(restored);
            ASSERT_TRUE((*restored)[0].success) << client.trash[0] << ": " << (*restored)[0].error.value_or("");
            EXPECT_EQ(testing::read_file(item), content) << client.trash[0];
            fs::remove(item);
        }
        EXPECT_FALSE(listed(item)) << client.trash[0];
        EXPECT_FALSE(in_trash(item)) << client.trash[0];
    }
}

// Hand-made Trash entries with malformed notes, notes that are not regular files, and an item that
// is a FIFO. Each must be refused with the expected text and left in place, while a well-formed
// entry beside them is put back.
TEST_F(PutBackWithoutBus, RefusedNotesAndEntriesAreNeverFollowedNorOpened) {
    const std::string app = at(".cache/app");
    fs::create_directories(trash() / "files");
    fs::create_directories(trash() / "info");
    const auto note = [](const std::string& path_line) {
        return "[Trash Info]\n" + path_line + "\nDeletionDate=2024-01-02T03:04:05\n";
    };
    enum class Kind { file, fifo, link, folder };
    struct Case {
        std::string name;
        std::string note;  // the note's content, or its link's target
        std::string asked;
        const char* error;
        Kind note_kind = Kind::file;
        Kind item_kind = Kind::file;
    };
    // A valid Path line followed by a 70,000-character comment line. The oversized note is
    // reported as not in the Trash.
    const std::string huge = "[Trash Info]\nPath=" + app + "/huge\n#" + std::string(70'000, 'x') + "\n";
    // A relative Path in the home Trash, an undecodable escape, an incomplete escape and a doubled
    // Path line count as unsafe notes. The other cases are answered as not in the Trash.
    const Case cases[] = {
        {"relative", note("Path=app/relative"), at(".local/share/app/relative"), kUnsafeNote},
        {"dotdot", note("Path=" + app + "/../app/dotdot"), app + "/dotdot", kNotInTrash},
        {"nul", note("Path=" + app + "/nul%00x"), app + "/nul", kNotInTrash},
        {"broken", note("Path=" + app + "/broken%zz"), app + "/broken%zz", kUnsafeNote},
        {"truncated", note("Path=" + app + "/truncated%4"), app + "/truncated%4", kUnsafeNote},
        {"missing", "[Trash Info]\nDeletionDate=2024-01-02T03:04:05\n", app + "/missing", kNotInTrash},
        {"twice", note("Path=" + app + "/twice\nPath=" + app + "/other"), app + "/twice", kUnsafeNote},
        {"nogroup", "Path=" + app + "/nogroup\n", app + "/nogroup", kNotInTrash},
        {"rawnul", note("Path=" + app + "/rawnul") + std::string(1, '\0'), app + "/rawnul", kNotInTrash},
        {"huge", huge, app + "/huge", kNotInTrash},
        {"fifo", "", app + "/fifo", kNotInTrash, Kind::fifo},
        {"link", "good-note", app + "/link", kNotInTrash, Kind::link},
        {"folder", "", app + "/folder", kNotInTrash, Kind::folder},
        {"fifoitem", note("Path=" + app + "/fifoitem"), app + "/fifoitem", kNotInTrash, Kind::file, Kind::fifo},
    };
    // A well-formed note elsewhere, for the link to point at.
    testing::write_file(home.path() / "good-note", note("Path=" + app + "/link"));
    for (const auto& c : cases) {
        const fs::path item = trash() / "files" / c.name;
        if (c.item_kind == Kind::fifo) {
            // A FIFO item, which would block if it were opened for reading.
            ASSERT_EQ(::mkfifo(item.c_str(), 0600), 0);
        } else {
            testing::write_file(item, "trashed by hand");
        }
        const fs::path info = trash() / "info" / (c.name + ".trashinfo");
        switch (c.note_kind) {
            case Kind::file: testing::write_file(info, c.note); break;
            case Kind::fifo: ASSERT_EQ(::mkfifo(info.c_str(), 0600), 0); break;
            // The note is a symlink to a well-formed note outside the Trash, yet the entry must
            // still not be found.
            case Kind::link: fs::create_symlink(home.path() / c.note, info); break;
            case Kind::folder: fs::create_directory(info); break;
        }
    }
    // One good item among them comes back.
    testing::write_file(trash() / "files/good", "good");
    testing::write_file(trash() / "info/good.trashinfo", note("Path=" + app + "/good"));

    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back(c.asked);
    paths.push_back(app + "/good");
    auto status = trash_status(paths, places::process_call());
    ASSERT_TRUE(status) << status.error();
    // Only the last path, the good item, is reported as in the Trash.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE((*status)[i].in_trash) << cases[i].name;
    EXPECT_TRUE(status->back().in_trash);

    auto restored = restore_items(paths, places::process_call());
    ASSERT_TRUE(restored) << restored.error();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ((*restored)[i].error, cases[i].error) << cases[i].name;
        // The symlink status is checked so that a link or FIFO entry counts without being followed
        // or opened.
        EXPECT_TRUE(fs::exists(fs::symlink_status(trash() / "files" / cases[i].name))) << cases[i].name;
    }
    EXPECT_TRUE(restored->back().success) << restored->back().error.value_or("");
    EXPECT_EQ(testing::read_file(app + "/good"), "good");
    // The second Path line of the "twice" note must never be acted on.
    EXPECT_FALSE(fs::exists(at(".cache/app/other")));
    EXPECT_FALSE(fs::exists(at(".local/share/app/relative")));
}

// Records for two trashed folders are written in the `directorysizes` line format. Putting one
// back must remove only its line, which is matched by its percent-encoded name (a space as "%20").
TEST_F(PutBackWithoutBus, APutBackFolderLeavesTheFolderSizesOfTheTrash) {
    const std::string kept = at(".cache/kept"), back = at(".cache/back dir");
    testing::write_file(fs::path(kept) / "f", "k");
    testing::write_file(fs::path(back) / "f", "b");
    clean({kept, back});
    testing::write_file(trash() / "directorysizes", "1 1700000000 kept\n1 1700000000 back%20dir\n");

    auto restored = restore_items({back}, places::process_call());
    ASSERT_TRUE(restored);
    ASSERT_TRUE((*restored)[0].success) << (*restored)[0].error.value_or("");
    EXPECT_EQ(testing::read_file(trash() / "directorysizes"), "1 1700000000 kept\n");
}

// A second thread keeps exchanging the folder with a symlink to an outside folder while 200 items
// are put back one at a time.
TEST_F(PutBackWithoutBus, AFolderSwappedForALinkOnTheWayNeverLeadsOutside) {
    // A same-user process keeps exchanging a folder on the way with a link to an outside folder.
    TempDir outside;
    const std::string racedir = at(".cache/racedir");
    const std::string swap = at(".cache/racelink");
    constexpr int kItems = 200;
    std::vector<std::string> items;
    for (int i = 0; i < kItems; ++i) {
        items.push_back(racedir + "/item-" + std::to_string(i));
        testing::write_file(items.back(), std::to_string(i));
    }
    clean(items);
    fs::create_directory_symlink(outside.path(), swap);

    std::atomic<bool> stop{false};
    // RENAME_EXCHANGE swaps the two names atomically, so at any moment either name may be the real
    // folder.
    std::thread swapper([&] {
        while (!stop) ::renameat2(AT_FDCWD, racedir.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    });
    std::size_t back = 0;
    for (const auto& item : items) {
        auto restored = restore_items({item}, places::process_call());
        ASSERT_TRUE(restored);
        if ((*restored)[0].success) ++back;
    }
    stop = true;
    swapper.join();

    // No put-back may land in the outside folder through the link.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // Each item is in the real folder (under whichever name it has now) or still in the Trash.
    const fs::path real = fs::is_symlink(racedir) ? fs::path(swap) : fs::path(racedir);
    std::size_t in_place = 0;
    for (int i = 0; i < kItems; ++i) {
        const bool placed = fs::exists(real / ("item-" + std::to_string(i)));
        in_place += placed;
        // Each item must be in exactly one place, either back in the folder or still in the Trash.
        EXPECT_NE(placed, in_trash(items[static_cast<std::size_t>(i)])) << i;
    }
    // The number of items found in place must equal the number of put-backs reported successful.
    EXPECT_EQ(in_place, back);
}

// A racing thread tries to create the original path exclusively during each put-back. Across 50
// trials, the put-back must either win outright or fail as occupied without overwriting the
// racer's file.
TEST_F(PutBackWithoutBus, AFileCreatedAtTheOriginalPathIsNeverReplaced) {
    // Another process keeps trying to create a file at the original path while it is put back.
    const std::string item = at(".cache/app/contested");
    for (int trial = 0; trial < 50; ++trial) {
        testing::write_file(item, "trashed");
        clean({item});
        std::atomic<bool> stop{false};
        std::atomic<bool> created{false};
        std::thread racer([&] {
            // The thread stops after its first successful creation or when the put-back has
            // returned.
            while (!stop && !created) {
                int fd = ::open(item.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    (void)!::write(fd, "racer", 5);
                    ::close(fd);
                    created = true;
                }
            }
        });
        auto restored = restore_items({item}, places::process_call());
        stop = true;
        racer.join();
        ASSERT_TRUE(restored);
        // If the put-back succeeded, the racer's exclusive create could not have succeeded, so
        // `created` stays false.
        if ((*restored)[0].success) {
            EXPECT_FALSE(created) << trial;
            EXPECT_EQ(testing::read_file(item), "trashed") << trial;
            EXPECT_FALSE(in_trash(item)) << trial;
        } else {
            // If the racer got there first, the put-back reports the path as occupied, the racer's
            // content stays, and the item remains in the Trash.
            EXPECT_EQ((*restored)[0].error, kOccupied) << trial;
            EXPECT_EQ(testing::read_file(item), "racer") << trial;
            EXPECT_TRUE(in_trash(item)) << trial;
            // Empty the Trash for the next trial.
            fs::remove_all(trash());
        }
        fs::remove(item);
    }
}

// The mount's own Trash folders on a tmpfs, in a private mount namespace where this user is root.
TEST_F(PutBackWithoutBus, AMountsOwnTrashFoldersAreReadAndPutBack) {
    // A user and mount namespace is needed to mount tmpfs as root, so the test is skipped where
    // `unshare -rm` fails.
    if (testing::run_command({"unshare", "-rm", "true"}).exit_code != 0) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    const std::string mnt = at(".cache/mnt");
    fs::create_directories(mnt);
    // The program's own binary is driven from inside the namespace through its `call` command with
    // JSON arguments.
    const std::string bin = pocavel::testing::pocavel_binary();
    // Inside, the user is uid 0: its folders are ".Trash-0" and ".Trash/0".
    const std::string script = R"SH(set -e
M="$1"; BIN="$2"; T="$HOME/.local/share/Trash"
mount -t tmpfs none "$M"
mkdir -p "$M/.Trash-0/files" "$M/.Trash-0/info"
echo own > "$M/.Trash-0/files/f"
printf '[Trash Info]\nPath=app/f\nDeletionDate=2024-01-01T00:00:00\n' > "$M/.Trash-0/info/f.trashinfo"
mkdir -p "$M/.Trash/0/files" "$M/.Trash/0/info"; chmod 1777 "$M/.Trash"
echo shared > "$M/.Trash/0/files/g"
printf '[Trash Info]\nPath=app/g\nDeletionDate=2024-01-01T00:00:00\n' > "$M/.Trash/0/info/g.trashinfo"
mkdir -p "$M/other/.Trash/0/files" "$M/other/.Trash/0/info"
mount -t tmpfs none "$M/other"
mkdir -p "$M/other/.Trash/0/files" "$M/other/.Trash/0/info"; chmod 0777 "$M/other/.Trash"
echo unsticky > "$M/other/.Trash/0/files/h"
printf '[Trash Info]\nPath=app/h\nDeletionDate=2024-01-01T00:00:00\n' > "$M/other/.Trash/0/info/h.trashinfo"
mkdir -p "$T/files/cross/sub" "$T/info"
echo across > "$T/files/cross/sub/data"
printf '[Trash Info]\nPath=%s/app/cross\nDeletionDate=2024-01-01T00:00:00\n' "$M" > "$T/info/cross.trashinfo"
P="{\"paths\": [\"$M/app/f\", \"$M/app/g\", \"$M/other/app/h\", \"$M/app/cross\"]}"
echo "status $("$BIN" call trash_status "$P")"
echo "restore $("$BIN" call restore_items "$P")"
echo "f=$(cat "$M/app/f") g=$(cat "$M/app/g") cross=$(cat "$M/app/cross/sub/data")"
echo "left $(ls -A "$M/.Trash-0/files" "$M/.Trash-0/info" "$M/.Trash/0/files" "$M/.Trash/0/info" "$T/files" "$T/info" | tr '\n' ' ')"
echo "h=$(ls "$M/other/.Trash/0/files")"
)SH";
    // "sh" becomes `$0`, so the mount point and binary are `$1` and `$2`. The script sets up
    // several Trash folders on the mount. `.Trash-0` holds a relative note, and the sticky shared
    // `.Trash/0` holds another. A nested mount has a non-sticky `.Trash`. The home Trash holds a
    // folder whose note points into the mount.
    auto run = testing::run_command({"unshare", "-rm", "sh", "-c", script, "sh", mnt, bin});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // At least one of the four paths is reported as in the Trash.
    EXPECT_NE(run.out.find(R"("in_trash":true)"), std::string::npos) << run.out;
    // The item from the per-user folder, the item from the sticky shared folder and the folder
    // from the home Trash all come back with their content.
    EXPECT_NE(run.out.find("f=own g=shared cross=across"), std::string::npos) << run.out;
    // The unsticky shared folder is not a Trash; everything else came back and left its Trash.
    EXPECT_NE(run.out.find(R"({"path":")" + mnt + R"(/other/app/h","success":false,"error":")" +
                           std::string(kNotInTrash) + R"("})"),
              std::string::npos)
        << run.out;
    // The item under the non-sticky folder stays where it was.
    EXPECT_NE(run.out.find("h=h"), std::string::npos) << run.out;
    // Only the listing of the Trash folders is examined, from its label onward.
    const auto left = run.out.substr(run.out.find("left "));
    // No note is left in any listed folder, so every put-back removed its note.
    EXPECT_EQ(left.find(".trashinfo"), std::string::npos) << left;
    // The folder put back from the home Trash is gone from it.
    EXPECT_EQ(left.find("cross"), std::string::npos) << left;
    // Newlines are turned into spaces, so a leftover file "f" would show as " f ".
    EXPECT_EQ(left.find(" f "), std::string::npos) << left;
}

}  // namespace
}  // namespace pocavel::storage
