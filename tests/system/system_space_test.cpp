// Space outside the home folder the program only points at: what exists is listed with the command
// that frees it, nothing else, and names on the disk never reach the command unchecked.
#include <gtest/gtest.h>

#include "support/fixture.hpp"
#include "system/system_space.hpp"

namespace pocavel::testing {
namespace {

TEST(SystemSpace, ListsWhatExistsWithTheCommandThatFreesIt) {
    TempDir root;
    ScopedEnv system_root("POCAVEL_SYSTEM_ROOT", root.str());
    EXPECT_EQ(system::scan_system_space("en").value().size(), 0u);  // a bare system: nothing

    const fs::path archives = root.path() / "var/cache/apt/archives";
    write_sized(archives / "vim_9.0_amd64.deb", 300'000);
    write_sized(archives / "git_2.39_amd64.deb", 100'000);
    write_sized(archives / "partial/half.deb", 50'000);  // a download under way is not counted
    write_file(archives / "lock", "");
    write_sized(root.path() / "var/log/journal/abc/system.journal", 200'000);
    const fs::path snaps = root.path() / "var/lib/snapd/snaps";
    write_sized(snaps / "core22_1380.snap", 120'000);
    write_sized(snaps / "core22_1439.snap", 120'000);
    write_sized(snaps / "x;rm -rf ~_1.snap", 10'000);      // not a snap's name: never in a command
    write_sized(snaps / "lonely_5.snap", 10'000);          // no current revision to compare with
    fs::create_directories(root.path() / "snap/core22");
    fs::create_symlink("1439", root.path() / "snap/core22/current");

    auto found = system::scan_system_space("en");
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0].kind, "apt-archives");
    EXPECT_EQ((*found)[0].command, "sudo apt-get clean");
    EXPECT_GE((*found)[0].size_bytes, 400'000u);
    EXPECT_LT((*found)[0].size_bytes, 450'000u);
    EXPECT_EQ((*found)[1].kind, "journal");
    EXPECT_EQ((*found)[1].command, "sudo journalctl --vacuum-size=200M");
    EXPECT_EQ((*found)[2].kind, "snap-revision");
    EXPECT_EQ((*found)[2].path, (snaps / "core22_1380.snap").string());
    EXPECT_EQ((*found)[2].command, "sudo snap remove core22 --revision=1380");

    auto ja = system::scan_system_space("ja");
    EXPECT_EQ((*ja)[0].description, "パッケージマネージャーがダウンロードして取っておいたパッケージ");
}

}  // namespace
}  // namespace pocavel::testing
