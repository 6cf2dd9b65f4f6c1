#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/json.hpp"
#include "storage/sizing.hpp"
#include "support/fixture.hpp"

namespace pocavel::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kUnreadable = "一部の項目を読み取れません。権限を確認してください / Some items could not be read";

std::uint64_t block_usage(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

TEST(GetDirSize, ASmallFileCountsItsAllocatedBlocks) {
    TempDir dir;
    auto file = dir.path() / "ten";
    testing::write_file(file, "0123456789");
    auto size = get_dir_size(file.string());
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(*size, block_usage(file));
    EXPECT_GT(*size, 10u);
}

TEST(GetDirSize, FolderTotalsAndAwkwardNames) {
    TempDir dir;
    for (const char* name : {"a b", "quote\"s", "-dash", "new\nline", "bad\xff"}) {
        testing::write_sized(dir.path() / "tree" / name / "f", 50000);
    }
    auto total = get_dir_size((dir.path() / "tree").string());
    ASSERT_TRUE(total) << total.error();
    EXPECT_GE(*total, 5u * 50000);
    EXPECT_EQ(*total % 1024, 0u);
}

TEST(GetDirSize, RelativePathStartingWithDashIsAPathNotAnOption) {
    TempDir dir;
    testing::write_sized(dir.path() / "-h", 20000);
    auto cwd = fs::current_path();
    fs::current_path(dir.path());
    auto size = get_dir_size("-h");
    auto missing = get_dir_size("--version");
    fs::current_path(cwd);
    ASSERT_TRUE(size) << size.error();
    EXPECT_GE(*size, 20000u);
    EXPECT_EQ(missing.error(), kUnreadable);
}

TEST(GetDirSize, MissingPathAndUnreadableSubfolderFail) {
    EXPECT_EQ(get_dir_size("/no/such/path").error(), kUnreadable);

    // Root reads everything, so the unreadable case runs as an unprivileged user through the CLI.
    TempDir dir;
    testing::write_sized(dir.path() / "tree" / "open" / "f", 8000);
    testing::write_sized(dir.path() / "tree" / "locked" / "f", 8000);
    fs::permissions(dir.path() / "tree" / "locked", fs::perms::owner_all);
    auto cmd = testing::as_nobody();
    cmd.insert(cmd.end(), {POCAVEL_BINARY, "call", "get_dir_size", Json{{"path", (dir.path() / "tree").string()}}.dump()});
    auto run = testing::run_command(cmd);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, std::string(kUnreadable) + "\n");
}

TEST(GetDirSize, NonNumericOutputIsAnInvalidResponse) {
    TempDir bin;
    testing::write_file(bin.path() / "du", "#!/bin/sh\necho 'total?'\n");
    fs::permissions(bin.path() / "du", fs::perms::owner_all);
    testing::ScopedEnv path("PATH", bin.str());
    EXPECT_EQ(get_dir_size("/tmp").error(), "Invalid size response");
}

TEST(GetDirSizes, ParallelResultsKeepInputOrder) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        auto p = dir.path() / std::to_string(i);
        testing::write_sized(p / "f", static_cast<std::size_t>(i + 1) * 9000);
        paths.push_back(p.string());
    }
    paths.push_back("/no/such/path");
    auto sizes = get_dir_sizes(paths);
    ASSERT_EQ(sizes.size(), paths.size());
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) EXPECT_EQ(sizes[i].value(), get_dir_size(paths[i]).value());
    EXPECT_FALSE(sizes.back());
}

TEST(PathSizes, FoldersByDuFilesByLengthMissingAsZero) {
    TempDir dir;
    testing::write_sized(dir.path() / "folder" / "f", 30000);
    testing::write_file(dir.path() / "file.plist", "12345");
    auto total = path_sizes({(dir.path() / "folder").string(), (dir.path() / "file.plist").string(), "/no/such"});
    EXPECT_EQ(total, get_dir_size((dir.path() / "folder").string()).value() + 5);
}

}  // namespace
}  // namespace pocavel::storage
