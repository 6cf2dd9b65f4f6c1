/*
 * Checks the platform file helpers against a real temporary folder. The Items fixture fills it
 * with a regular file, a folder, a symbolic link and a named pipe, and keeps a descriptor open on
 * it, so each path-based call can be set beside its descriptor-relative _at form. Each helper
 * returns either a value or an error number, and the tests check the exact errno of each failure.
 * Whole-file writes are checked on their own: the plain write reports a system message, and the
 * atomic replacement reports which step failed.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "support/fixture.hpp"

namespace pocavel::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A folder holding one item of each kind: "file" (5 bytes), "folder", "link" (to "file"), "pipe".
class Items : public ::testing::Test {
protected:
    TempDir tmp;
    // Descriptor on the temporary folder, opened in SetUp after all four items exist. The _at
    // calls resolve names relative to it.
    UniqueFd dir;

    void SetUp() override {
        testing::write_file(tmp.path() / "file", "12345");
        fs::create_directory(tmp.path() / "folder");
        fs::create_symlink("file", tmp.path() / "link");
        // A failed mkfifo ends SetUp here, before the descriptor is opened.
        ASSERT_EQ(::mkfifo((tmp.path() / "pipe").c_str(), 0600), 0);
        // value() on a failed open fails the test instead of leaving dir empty.
        dir = std::move(open_dir(tmp.str()).value());
    }
    std::string at(const char* name) const { return (tmp.path() / name).string(); }
};

TEST_F(Items, InfoTellsKindsSizesAndIdentity) {
    using Kind = FileInfo::Kind;
    struct Case {
        const char* name;
        Kind followed;
        Kind itself;
    };
    // followed is the kind seen through a link, and itself is the kind of the entry as named. Only
    // "link" differs: it resolves to regular but stays symlink.
    for (const Case& c : {Case{"file", Kind::regular, Kind::regular}, Case{"folder", Kind::directory, Kind::directory},
                          Case{"link", Kind::regular, Kind::symlink}, Case{"pipe", Kind::other, Kind::other}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_info(at(c.name)).value().kind, c.followed);
        EXPECT_EQ(link_info(at(c.name)).value().kind, c.itself);
        EXPECT_EQ(link_info_at(dir.get(), c.name).value().kind, c.itself);
    }
    const FileInfo file = file_info(at("file")).value();
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(file.permissions, static_cast<unsigned>(fs::status(at("file")).permissions()));
    // same_item holds through the followed link, because both infos describe the same file. It
    // fails for the link entry itself.
    EXPECT_TRUE(file_info(at("link")).value().same_item(file));
    EXPECT_FALSE(link_info(at("link")).value().same_item(file));

    // The error number tells "not there" from other failures.
    EXPECT_EQ(file_info(at("missing")).error(), ENOENT);
    // A path that runs through a regular file fails with ENOTDIR, not ENOENT.
    EXPECT_EQ(file_info(at("file") + "/below").error(), ENOTDIR);
    EXPECT_EQ(link_info_at(dir.get(), "missing").error(), ENOENT);
}

TEST_F(Items, ReadingTakesOnlyRegularFilesWithinTheLimitAndNeverWaits) {
    // Opening by full path follows the link to the file's five bytes. The _at form below refuses
    // the same link with ELOOP.
    EXPECT_EQ(read_regular(open_for_reading(at("link")).value().get()).value(), "12345");
    EXPECT_EQ(read_regular(open_for_reading_at(dir.get(), "file").value().get(), 5).value(), "12345");
    // A limit of 5 admits the five-byte file exactly, while a limit of 4 gives EFBIG.
    EXPECT_EQ(read_regular(open_for_reading_at(dir.get(), "file").value().get(), 4).error(), EFBIG);
    EXPECT_EQ(open_for_reading_at(dir.get(), "link").error(), ELOOP);
    EXPECT_EQ(open_for_reading_at(dir.get(), "missing").error(), ENOENT);
    // A pipe with no writer opens at once and is refused unread.
    EXPECT_EQ(read_regular(open_for_reading_at(dir.get(), "pipe").value().get()).error(), EINVAL);
    // A folder opens for reading but is refused as not regular, again with EINVAL.
    EXPECT_EQ(read_regular(open_for_reading(at("folder")).value().get()).error(), EINVAL);
}

TEST_F(Items, RenameNeverReplacesAndMovesALinkItself) {
    // Both names exist, so the rename fails with EEXIST and leaves both in place.
    EXPECT_EQ(rename_no_replace(dir.get(), "link", "file").error(), EEXIST);
    EXPECT_TRUE(rename_no_replace(dir.get(), "link", "moved").has_value());
    EXPECT_TRUE(fs::is_symlink(at("moved")));
    EXPECT_EQ(testing::read_file(at("file")), "12345");
    // Once moved, the old name is gone, so a second move finds nothing.
    EXPECT_EQ(rename_no_replace(dir.get(), "link", "again").error(), ENOENT);
}

TEST_F(Items, ListingAndRemovalWorkInsideAnOpenFolder) {
    auto names = list_dir_at(dir.get());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"file", "folder", "link", "pipe"}));
    EXPECT_TRUE(remove_at(dir.get(), "link").has_value());
    // symlink_status looks at the link entry itself, so this is false only once the link is
    // removed. The file still existing shows that its target was not touched.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("link"))));
    EXPECT_TRUE(fs::exists(at("file")));
    EXPECT_EQ(remove_at(dir.get(), "link").error(), ENOENT);
    // remove_file refuses a folder with EISDIR and leaves it in place.
    EXPECT_EQ(remove_file(at("folder")).error(), EISDIR);
    EXPECT_TRUE(remove_file(at("file")).has_value());
}

TEST_F(Items, LockFileReplacesWhatIsNotAFileAndExcludesOthers) {
    // A link sits where the lock file goes. Opening must swap it for a regular file with mode
    // 0600, not write through the link to its target.
    fs::create_symlink("file", tmp.path() / "lock");
    UniqueFd lock = open_lock_file(dir.get(), "lock");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("lock"))));
    EXPECT_EQ(link_info(at("lock")).value().permissions, 0600u);
    EXPECT_EQ(testing::read_file(at("file")), "12345");  // the link's target is left alone

    ASSERT_TRUE(lock_exclusive(lock.get()).has_value());
    // flock belongs to the open file, so a second opening in this process is excluded too.
    UniqueFd other = open_lock_file(dir.get(), "lock");
    ASSERT_TRUE(other);
    // A non-blocking flock from the second descriptor fails while the first holds the lock. It
    // succeeds once reset closes the first descriptor.
    EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
    lock.reset();
    EXPECT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);

    EXPECT_FALSE(open_lock_file(dir.get(), "folder"));  // a folder cannot be replaced
    EXPECT_EQ(lock_exclusive(-1).error(), EBADF);
}

TEST(WriteFile, CreatesOrTruncatesAndNamesTheSystemError) {
    TempDir tmp;
    const std::string file = (tmp.path() / "out").string();
    ASSERT_TRUE(write_file(file, "a longer first text").has_value());
    ASSERT_TRUE(write_file(file, "short").has_value());
    EXPECT_EQ(testing::read_file(file), "short");
    // The failure comes back as the system's message text, not as a number.
    EXPECT_EQ(write_file((tmp.path() / "missing/out").string(), "x").error(), "No such file or directory");
}

class WriteAtomically : public ::testing::Test {
protected:
    TempDir tmp;
    // Every test replaces this one path. names() lists the whole folder, so any leftover temporary
    // would show up.
    std::string target = (tmp.path() / "program").string();

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(tmp.path())) out.push_back(entry.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
};

TEST_F(WriteAtomically, TheNewFileTakesTheOldOnesPermissionsOrTheGivenOnes) {
    // With ExistingMode::keep, the given 0751 applies only when no file exists yet. Later
    // replacements keep whatever mode the old file has.
    auto replace = [&](std::string_view bytes) { return write_atomically(target, bytes, 0751, ExistingMode::keep).has_value(); };
    ASSERT_TRUE(replace("first"));
    EXPECT_EQ(file_info(target).value().permissions, 0751u);
    // The mode changes between the two writes, so the second write must read it from the existing
    // file.
    fs::permissions(target, static_cast<fs::perms>(0640));
    ASSERT_TRUE(replace("second"));
    EXPECT_EQ(testing::read_file(target), "second");
    EXPECT_EQ(file_info(target).value().permissions, 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"program"});
}

TEST_F(WriteAtomically, FailuresNameTheirStepAndLeaveNoTemporary) {
    struct Case {
        const char* what;
        std::string target;
        WriteFailure::Step step;
        int error;
    };
    fs::create_directories(tmp.path() / "folder/inside");
    // A missing parent fails at the write step with ENOENT. A folder at the target lets the write
    // succeed, but the rename over the folder fails with EISDIR.
    for (const Case& c : {Case{"folder missing", (tmp.path() / "missing/program").string(), WriteFailure::Step::write, ENOENT},
                          Case{"a folder in the way", (tmp.path() / "folder").string(), WriteFailure::Step::rename,
                               EISDIR}}) {
        SCOPED_TRACE(c.what);
        auto replaced = write_atomically(c.target, "bytes", 0755);
        ASSERT_FALSE(replaced.has_value());
        EXPECT_EQ(replaced.error().step, c.step);
        EXPECT_EQ(replaced.error().error, c.error);
    }
    // Only the folder made beforehand remains, so neither failure left its temporary behind, and
    // the folder's contents outlived the failed rename.
    EXPECT_EQ(names(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_directory(tmp.path() / "folder/inside"));
}

}  // namespace
}  // namespace pocavel::platform
