/*
 * Tests list_subdirs, which lists the entries directly inside an allowed folder with their sizes,
 * largest first. It refuses folders outside the allowed places with one fixed error string. The
 * allowed places depend on the home layout chosen through POCAVEL_HOME_LAYOUT and the XDG
 * variables, and they are judged on the resolved path, so a link counts by where it leads. Hidden
 * entries appear only below the trash and in the home folder itself; empty entries and link
 * children do not appear, and at most twenty entries are kept. Files are written with write_sized
 * so that real blocks are allocated.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "places/call.hpp"
#include "support/fixture.hpp"
#include "system/list_subdirs.hpp"

namespace pocavel::system {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Keeps only the names, in listing order, so whole orders can be compared.
std::vector<std::string> names(const std::vector<types::SubDirInfo>& listing) {
    std::vector<std::string> out;
    for (const auto& e : listing) out.push_back(e.name);
    return out;
}

TEST(ListSubdirs, TwentyLargestNonEmptyChildrenLargestFirst) {
    TempHome home;
    auto caches = home.path() / "Library/Caches";
    // Twenty-five folders hold 5000 to 125000 bytes. The top twenty are c25 down to c6, so c1 to
    // c5 and the three-byte small-file fall below the cut.
    for (int i = 1; i <= 25; ++i) testing::write_sized(caches / ("c" + std::to_string(i)) / "f", i * 5000);
    fs::create_directories(caches / "empty");
    testing::write_file(caches / "zero-file", "");
    testing::write_file(caches / "small-file", "abc");
    testing::write_sized(caches / ".hidden" / "f", 900000);
    // A link to the largest folder would top the list if it were followed; it must not appear at
    // all.
    fs::create_symlink(caches / "c25", caches / "link");

    auto listing = list_subdirs(caches.string(), places::process_call());
    ASSERT_TRUE(listing) << listing.error();
    ASSERT_EQ(listing->size(), 20u);
    EXPECT_EQ(listing->front().name, "c25");
    EXPECT_EQ(listing->back().name, "c6");
    EXPECT_TRUE(listing->front().is_dir);
    // The path is built on the canonical folder, so it matches even if the temporary folder's own
    // path passes through links.
    EXPECT_EQ(listing->front().path, (fs::canonical(caches) / "c25").string());
    // Sizes never increase along the listing.
    for (std::size_t i = 1; i < listing->size(); ++i) EXPECT_GE((*listing)[i - 1].size_bytes, (*listing)[i].size_bytes);
    auto n = names(*listing);
    for (const char* absent : {".hidden", "link", "empty", "zero-file"}) EXPECT_EQ(std::ranges::count(n, absent), 0) << absent;
}

TEST(ListSubdirs, EqualSizesKeepReadOrderAndFilesCountTheirLength) {
    TempHome home;
    auto logs = home.path() / "Library/Logs";
    // Three files of four bytes each tie on size.
    for (const char* name : {"b", "a", "c"}) testing::write_file(logs / name, "same");
    auto listing = list_subdirs(logs.string(), places::process_call());
    ASSERT_TRUE(listing);
    std::vector<std::string> read_order;
    // The expected order comes from directory_iterator rather than fixed names, because the read
    // order is up to the file system.
    for (const auto& e : fs::directory_iterator(logs)) read_order.push_back(e.path().filename());
    EXPECT_EQ(names(*listing), read_order);
    // A plain file's size is its length in bytes, four here, not the blocks it occupies.
    EXPECT_EQ(listing->front().size_bytes, 4u);
    EXPECT_FALSE(listing->front().is_dir);
}

TEST(ListSubdirs, HiddenItemsOnlyBelowTheTrash) {
    TempHome home;
    testing::write_file(home.path() / ".Trash/.secret", "data");
    testing::write_file(home.path() / "Downloads/.secret", "data");
    // The same hidden file is listed in the trash but left out of Downloads.
    EXPECT_EQ(names(list_subdirs((home.path() / ".Trash").string(), places::process_call()).value()), std::vector<std::string>{".secret"});
    EXPECT_TRUE(list_subdirs((home.path() / "Downloads").string(), places::process_call()).value().empty());
}

TEST(ListSubdirs, AllowedPlacesAreCheckedOnTheResolvedPath) {
    TempHome home;
    testing::write_file(home.path() / "Library/Caches/tool/f", "data");
    testing::write_file(home.path() / "Documents/f", "data");
    testing::write_file(home.path() / "Library/CachesOld/f", "data");
    testing::TempDir elsewhere;
    fs::create_symlink(home.path() / "Library/Caches/tool", elsewhere.path() / "into-caches");
    fs::create_symlink(home.path() / "Documents", home.path() / "Library/Caches/docs-link");

    // A link from outside that leads into Caches is allowed, because the check runs on the target.
    EXPECT_TRUE(list_subdirs((elsewhere.path() / "into-caches").string(), places::process_call()));
    // A trailing slash on an allowed folder still passes.
    EXPECT_TRUE(list_subdirs((home.path() / "Library/Caches/").string(), places::process_call()));
    EXPECT_EQ(list_subdirs((home.path() / "Documents").string(), places::process_call()).error(), "許可されていないパスけん");
    // CachesOld shares a prefix with Caches but is refused, so roots match whole path components.
    EXPECT_EQ(list_subdirs((home.path() / "Library/CachesOld").string(), places::process_call()).error(), "許可されていないパスけん");
    // A link inside Caches that leads to Documents is refused by where it ends.
    EXPECT_EQ(list_subdirs((home.path() / "Library/Caches/docs-link").string(), places::process_call()).error(), "許可されていないパスけん");
    // A missing path fails at resolution with the system error text appended.
    EXPECT_EQ(list_subdirs((home.path() / "Library/Caches/missing").string(), places::process_call()).error(),
              "パスの解決に失敗: No such file or directory");
}

TEST(ListSubdirs, XdgPlacesAreListedAndOnlyTheTrashShowsHiddenItems) {
    testing::ScopedEnv layout("POCAVEL_HOME_LAYOUT", "xdg");
    TempHome home;
    testing::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    testing::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    // The files cover one allowed root with a hidden child, the trash, Downloads, and three
    // folders that must be refused, including the default layout's Library/Caches.
    for (const char* file : {".cache/tool/f", ".cache/.hidden/f", ".local/share/Trash/files/.hidden", "Documents/f",
                             "Library/Caches/x/f", ".cacheOld/f", "Downloads/a.zip"}) {
        testing::write_file(home.path() / file, "data");
    }
    struct Case {
        const char* folder;
        std::vector<std::string> listed;  // empty with refused
        bool refused = false;
    };
    for (const Case& c : {Case{".cache", {"tool"}}, Case{".local/share/Trash/files", {".hidden"}},
                          Case{"Downloads", {"a.zip"}}, Case{"Documents", {}, true},
                          Case{"Library/Caches", {}, true}, Case{".cacheOld", {}, true}}) {
        auto listing = list_subdirs((home.path() / c.folder).string(), places::process_call());
        if (c.refused) {
            ASSERT_FALSE(listing) << c.folder;
            EXPECT_EQ(listing.error(), "許可されていないパスけん");
        } else {
            ASSERT_TRUE(listing) << c.folder << ": " << listing.error();
            EXPECT_EQ(names(*listing), c.listed) << c.folder;
        }
    }
}

TEST(ListSubdirs, HomeThroughASymbolicLinkRefusesEverything) {
    testing::TempDir real;
    testing::write_file(real.path() / "Library/Caches/tool/f", "data");
    testing::TempDir other;
    fs::create_symlink(real.path(), other.path() / "home");
    // HOME is itself a link to the real home.
    testing::ScopedEnv home("HOME", (other.path() / "home").string());
    // With HOME given through a link, even the home folder and its Caches are refused.
    for (const char* path : {"home/Library/Caches", "home"}) {
        EXPECT_EQ(list_subdirs((other.path() / path).string(), places::process_call()).error(), "許可されていないパスけん") << path;
    }
}

// The home folder itself, hidden folders included, on either layout: what takes the most room in it.
// Below it only the listing roots are open.
TEST(ListSubdirs, TheHomeFolderItselfListsItsLargestEntries) {
    // Each layout gets its own run; TempHome is made after the layout variable is set.
    for (const char* layout : {"macos", "xdg"}) {
        SCOPED_TRACE(layout);
        testing::ScopedEnv chosen("POCAVEL_HOME_LAYOUT", layout);
        TempHome home;
        testing::write_sized(home.path() / "Videos/trip.mp4", 90000);
        testing::write_sized(home.path() / ".local/share/game/data", 60000);
        testing::write_sized(home.path() / "Documents/notes.txt", 20000);
        testing::write_file(home.path() / ".profile", "x");
        // With the trailing slash the path is still the home itself. The order follows size:
        // Videos 90000, .local 60000, Documents 20000, and .profile one byte, which shows hidden
        // entries are kept here.
        auto listing = list_subdirs(home.str() + "/", places::process_call());
        ASSERT_TRUE(listing) << listing.error();
        EXPECT_EQ(names(*listing), (std::vector<std::string>{"Videos", ".local", "Documents", ".profile"}));
        // Only the home folder itself is open, not the other folders inside it.
        EXPECT_EQ(list_subdirs((home.path() / "Documents").string(), places::process_call()).error(), "許可されていないパスけん");
    }
}

TEST(ListSubdirs, UnsizableChildIsLeftOutAndMissingHomeFails) {
    TempHome home;
    auto caches = home.path() / "Library/Caches";
    testing::write_sized(caches / "ok" / "f", 5000);
    testing::write_sized(caches / "locked" / "inner" / "f", 5000);
    // inner gets owner-only rights, so nobody cannot enter it, and the size of locked cannot be
    // taken.
    fs::permissions(caches / "locked" / "inner", fs::perms::owner_all);
    auto cmd = testing::as_nobody();
    // env sets HOME explicitly for the child run as nobody, and the listing comes back as JSON on
    // standard output.
    cmd.insert(cmd.end(), {"env", "HOME=" + home.str(), pocavel::testing::pocavel_binary(), "call", "list_subdirs",
                           Json{{"path", caches.string()}}.dump()});
    auto run = testing::run_command(cmd);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto listing = Json::parse(run.out);
    // The unreadable child is dropped while the call still succeeds.
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0]["name"], "ok");

    testing::ScopedEnv no_home("HOME", std::nullopt);
    // With HOME unset this call's error differs from the auto-launch message.
    EXPECT_EQ(list_subdirs(caches.string(), places::process_call()).error(), "environment variable not found");
}

}  // namespace
}  // namespace pocavel::system
