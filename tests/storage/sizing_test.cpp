/*
 * Tests of measuring disk usage, held against du wherever the two can both run. get_dir_size is
 * compared with du_bytes over trees with hard links, sparse files, symbolic links, deep chains,
 * awkward names, special files and missing paths; unreadable cases must give one fixed error. A
 * bind-mount cycle and permission failures run through the program's binary in a separate shell,
 * because they need a private mount namespace or an unprivileged user. Further tests cover
 * measuring while the tree changes, the order of results from get_dir_sizes and its progress
 * events, and how path_sizes and path_sizes_each treat files and missing paths.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "storage/sizing.hpp"
#include "support/fixture.hpp"

namespace pocavel::storage {
namespace {

namespace fs = std::filesystem;
using testing::du_bytes;
using testing::TempDir;

// The single error every unreadable or missing path must produce, compared in full.
constexpr const char* kUnreadable = "一部の項目を読み取れません。権限を確認してください / Some items could not be read";

// st_blocks counts 512-byte units whatever the filesystem's block size. The stat result is
// ignored; st is zeroed, so a failed stat gives 0.
std::uint64_t block_usage(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Builds depth nested "d" folders with a 9000-byte "bottom" file at the end. For example, depth 2
// with siblings gives top/side/f, top/d/side/f and top/d/d/bottom.
void make_tree(const fs::path& top, int depth, bool siblings) {
    fs::path at = top;
    for (int level = 0; level < depth; ++level) {
        if (siblings) testing::write_file(at / "side" / "f", "x");
        at /= "d";
    }
    testing::write_sized(at / "bottom", 9000);
}

// Each case lives in its own numbered folder, and every path it lists is measured by a separate
// call. du counts a hard-linked file once per run, so separate calls can count the same file
// twice.
TEST(GetDirSize, AgreesWithDuOnEveryKindOfTree) {
    TempDir dir;
    const fs::path root = dir.path();
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> build;  // builds the case below its own folder
        std::vector<const char*> measured;           // relative to that folder, each its own call
    };
    const std::vector<Case> cases = {
        {"hard links inside one path",
         [](const fs::path& c) {
             testing::write_sized(c / "t/a", 40000);
             fs::create_hard_link(c / "t/a", c / "t/b");
             fs::create_directories(c / "t/sub");
             fs::create_hard_link(c / "t/a", c / "t/sub/c");
         },
         {"t"}},
        {"hard links across two paths, each measured alone",
         [](const fs::path& c) {
             testing::write_sized(c / "one/a", 30000);
             testing::write_file(c / "two/keep", "k");
             // The second folder shares a file with the first, so each one measured alone includes
             // its full blocks.
             fs::create_hard_link(c / "one/a", c / "two/a");
         },
         {"one", "two"}},
        {"sparse file",
         [](const fs::path& c) {
             fs::create_directories(c / "t");
             std::ofstream(c / "t/sparse").close();
             // The apparent size is 64 MiB, but only the 5000 bytes written at the 32 MiB offset
             // are allocated, so block counting and length differ widely.
             fs::resize_file(c / "t/sparse", 64 << 20);
             std::fstream f(c / "t/sparse", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(32 << 20);
             f << std::string(5000, 'z');
         },
         {"t", "t/sparse"}},
        {"symbolic links to a file, a folder, nowhere, and a long target",
         [](const fs::path& c) {
             testing::write_sized(c / "big/f", 200000);
             testing::write_file(c / "t/file", "f");
             fs::create_symlink(c / "big/f", c / "t/to-file");
             fs::create_symlink(c / "big", c / "t/to-folder");
             fs::create_symlink(c / "nowhere", c / "t/dangling");
             fs::create_symlink(std::string(300, 'L'), c / "t/long-target");
             // Measuring "link-as-path" counts the link itself. The trailing slash in
             // "link-as-path/" makes path resolution follow the link into the folder.
             fs::create_symlink(c / "big", c / "link-as-path");
         },
         {"t", "t/to-folder", "link-as-path", "link-as-path/"}},
        {"empty folders",
         [](const fs::path& c) { fs::create_directories(c / "t/a/b/c"), fs::create_directories(c / "t/e"); },
         {"t", "t/e"}},
        {"a chain of 300 folders", [](const fs::path& c) { make_tree(c / "t", 300, false); }, {"t"}},
        {"600 levels with a sibling at each", [](const fs::path& c) { make_tree(c / "t", 600, true); }, {"t"}},
        {"names with line feeds and invalid UTF-8",
         [](const fs::path& c) {
             // Each name is its own folder holding a 9000-byte file.
             for (const char* name : {"new\nline", "bad\xff\xfe", "-dash", " lead"}) testing::write_sized(c / "t" / name / "f", 9000);
         },
         {"t"}},
        {"a named pipe and a socket",
         [](const fs::path& c) {
             fs::create_directories(c / "t");
             ASSERT_EQ(::mkfifo((c / "t/fifo").c_str(), 0600), 0);
             int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::string at = (c / "t/sock").string();
             // The path must fit in sun_path with room for the terminator; addr is zeroed, so the
             // byte after the copy ends the string.
             ASSERT_LT(at.size(), sizeof addr.sun_path);
             std::copy(at.begin(), at.end(), addr.sun_path);
             // Binding creates the socket file; closing the descriptor leaves the file in place
             // for the walk to meet.
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(s);
         },
         {"t", "t/fifo"}},
        {"a path that is a file", [](const fs::path& c) { testing::write_sized(c / "file", 12345); }, {"file"}},
        {"a missing path", [](const fs::path&) {}, {"missing", "file-as-folder/x"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path here = root / std::to_string(index++);
        fs::create_directories(here);
        // Made in every case folder so the missing case can ask for a path below a plain file.
        testing::write_file(here / "file-as-folder", "x");
        c.build(here);
        for (const char* relative : c.measured) {
            const std::string path = (here / relative).string();
            SCOPED_TRACE(relative);
            auto ours = get_dir_size(path);
            auto theirs = du_bytes(path);
            // Both sides must agree on success before any number or message is compared; on a
            // mismatch our error is printed.
            ASSERT_EQ(ours.has_value(), theirs.has_value()) << (ours ? "" : ours.error());
            if (ours) {
                EXPECT_EQ(*ours, *theirs);
            } else {
                EXPECT_EQ(ours.error(), kUnreadable);
            }
        }
    }
}

// A bind mount of a folder inside itself makes the tree a cycle; du leaves the repeated folder out
// and so must the walk (without it, the folder would be counted again or walked forever). The
// mount lives in a private mount namespace, gone when the shell ends.
TEST(GetDirSize, AFolderMountedInsideItselfIsACycleLeftOutAsDuDoes) {
    testing::TempDir dir;
    const fs::path top = dir.path() / "top";
    testing::write_sized(top / "data", 20 * 1024);
    fs::create_directories(top / "a/b");
    // $1 is the tree and $2 the binary. The shell prints du -sk's "kilobytes<TAB>path" line and
    // then the program's number, both from inside the namespace where the mount exists.
    auto run = testing::run_command({"unshare", "--map-root-user", "--mount", "sh", "-c",
                                     "mount --bind \"$1\" \"$1/a/b\" && du -sk \"$1\" && \"$2\" call get_dir_size "
                                     "\"{\\\"path\\\":\\\"$1\\\"}\"",
                                     "sh", top.string(), pocavel::testing::pocavel_binary()});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const auto lines = text::split_lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // Keeps the kilobyte count before the tab and turns it into bytes; for example
    // "24\t/tmp/x/top" becomes 24576.
    const std::uint64_t theirs = std::stoull(lines[0].substr(0, lines[0].find('\t'))) * 1024;
    EXPECT_EQ(std::stoull(lines[1]), theirs);
}

TEST(GetDirSize, UnreadableSubfolderFailsAsDuDoes) {
    // Root reads everything, so both run as an unprivileged user.
    TempDir dir;
    testing::write_sized(dir.path() / "tree" / "open" / "f", 8000);
    testing::write_sized(dir.path() / "tree" / "locked" / "f", 8000);
    testing::write_sized(dir.path() / "tree" / "listable" / "f", 8000);
    // Owner-only permissions leave an unprivileged user unable to list or enter this folder.
    fs::permissions(dir.path() / "tree" / "locked", fs::perms::owner_all);
    // Listed but not searchable: its items cannot be inspected.
    fs::permissions(dir.path() / "tree" / "listable",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    struct Case {
        const char* relative;
        bool readable;
    };
    // The whole tree fails because it contains the locked folder. The listable folder fails on its
    // own, and the open folder succeeds.
    for (const Case& c : {Case{"tree", false}, Case{"tree/listable", false}, Case{"tree/open", true}}) {
        SCOPED_TRACE(c.relative);
        const std::string path = (dir.path() / c.relative).string();
        auto cmd = testing::as_nobody();
        cmd.insert(cmd.end(), {pocavel::testing::pocavel_binary(), "call", "get_dir_size", Json{{"path", path}}.dump()});
        auto run = testing::run_command(cmd);
        auto theirs = du_bytes(path, true);
        EXPECT_EQ(theirs.has_value(), c.readable);
        if (c.readable) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            // On success stdout holds only the byte count and a newline.
            EXPECT_EQ(run.out, std::to_string(*theirs) + "\n");
        } else {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, std::string(kUnreadable) + "\n");
        }
    }
}

TEST(GetDirSize, ATreeChangingWhileMeasuredGivesANumberOrTheReadError) {
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    // Twenty folders the churn never touches, so any successful total is at least 20 × 5000 bytes.
    for (int i = 0; i < 20; ++i) testing::write_sized(tree / ("stay" + std::to_string(i)) / "f", 5000);
    std::atomic<bool> stop{false};
    // Keeps creating and deleting folders and files under the tree so entries vanish between
    // listing and inspection.
    std::jthread churn([&] {
        for (int i = 0; !stop; ++i) {
            const fs::path folder = tree / ("churn" + std::to_string(i % 7));
            std::error_code ignored;
            fs::create_directories(folder / "sub", ignored);
            std::ofstream(folder / "sub" / "f") << "data";
            std::ofstream(tree / ("file" + std::to_string(i % 11))) << "data";
            // Removes a different folder from the one just made, so entries appear and disappear
            // during each walk.
            fs::remove_all(tree / ("churn" + std::to_string((i + 3) % 7)), ignored);
            fs::remove(tree / ("file" + std::to_string((i + 5) % 11)), ignored);
        }
    });
    // Every round must end in one of two ways: a total no smaller than the stable files, or
    // exactly the read error.
    for (int round = 0; round < 300; ++round) {
        auto size = get_dir_size(tree.string());
        if (size) {
            EXPECT_GE(*size, 20u * 5000);
        } else {
            EXPECT_EQ(size.error(), kUnreadable);
        }
    }
    // Ends the churn loop; the jthread joins as it leaves scope, which would block forever without
    // this.
    stop = true;
}

// A 10-byte file still takes whole allocated blocks, so the size matches stat and exceeds 10.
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
    // The total must be a whole number of 1024-byte units.
    EXPECT_EQ(*total % 1024, 0u);
}

TEST(GetDirSize, RelativePathStartingWithDashIsAPathNotAnOption) {
    TempDir dir;
    testing::write_sized(dir.path() / "-h", 20000);
    auto cwd = fs::current_path();
    // The relative names below are resolved against the temporary folder.
    fs::current_path(dir.path());
    auto size = get_dir_size("-h");
    auto missing = get_dir_size("--version");
    // The working folder is restored before any ASSERT, so a failure cannot leave the process
    // inside the temporary folder.
    fs::current_path(cwd);
    ASSERT_TRUE(size) << size.error();
    EXPECT_GE(*size, 20000u);
    // "--version" names no file, so it fails with the read error instead of being taken as an
    // option.
    EXPECT_EQ(missing.error(), kUnreadable);
}

TEST(GetDirSize, MissingPathAndUnreadableSubfolderFail) {
    EXPECT_EQ(get_dir_size("/no/such/path").error(), kUnreadable);
    // An empty path fails the same way as a missing one.
    EXPECT_EQ(get_dir_size("").error(), kUnreadable);

    // Root reads everything, so the unreadable case runs as an unprivileged user through the CLI.
    TempDir dir;
    testing::write_sized(dir.path() / "tree" / "open" / "f", 8000);
    testing::write_sized(dir.path() / "tree" / "locked" / "f", 8000);
    fs::permissions(dir.path() / "tree" / "locked", fs::perms::owner_all);
    auto cmd = testing::as_nobody();
    cmd.insert(cmd.end(), {pocavel::testing::pocavel_binary(), "call", "get_dir_size", Json{{"path", (dir.path() / "tree").string()}}.dump()});
    auto run = testing::run_command(cmd);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, std::string(kUnreadable) + "\n");
}

TEST(GetDirSizes, ParallelResultsKeepInputOrder) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        auto p = dir.path() / std::to_string(i);
        testing::write_sized(p / "f", static_cast<std::size_t>(i + 1) * 9000);
        paths.push_back(p.string());
    }
    // A missing path last, to check that a failure does not shift or drop the other results.
    paths.push_back("/no/such/path");
    auto sizes = get_dir_sizes(paths);
    ASSERT_EQ(sizes.size(), paths.size());
    // Each parallel result must equal a single measurement of the same path at the same index.
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) EXPECT_EQ(sizes[i].value(), get_dir_size(paths[i]).value());
    EXPECT_FALSE(sizes.back());
}

TEST(GetDirSizes, ProgressReportsPlacesAndBytes) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        testing::write_sized(dir.path() / std::to_string(i) / "f", 20000);
        paths.push_back((dir.path() / std::to_string(i)).string());
    }
    std::mutex mutex;
    std::vector<Json> seen;
    // The mutex serialises pushes into seen against any concurrent calls of the sink.
    int sink = events::add_sink([&](const std::string& name, const Json& payload) {
        std::lock_guard lock(mutex);
        if (name == "sizing-progress") seen.push_back(payload);
    });
    // Labels the scan "caches" and announces 3 places; bytes() accumulates everything counted.
    SizingProgress progress("caches", paths.size());
    auto sizes = get_dir_sizes(paths, &progress);
    events::remove_sink(sink);

    std::uint64_t total = 0;
    for (auto& s : sizes) total += s.value();
    // The progress byte total must equal the sum of the returned sizes.
    EXPECT_EQ(progress.bytes().load(), total);
    ASSERT_FALSE(seen.empty());
    // The walks may finish before the first event, so only its shape and bounds are fixed.
    const Json& first = seen.front();
    EXPECT_EQ(first["scan"], "caches");
    EXPECT_EQ(first["places_total"], 3);
    EXPECT_LE(first["places_done"].get<std::size_t>(), 3u);
    EXPECT_LE(first["bytes_counted"].get<std::uint64_t>(), total);
    EXPECT_NE(std::find(paths.begin(), paths.end(), first["current"].get<std::string>()), paths.end());
}

TEST(PathSizes, FoldersByDuFilesByLengthMissingAsZero) {
    TempDir dir;
    testing::write_sized(dir.path() / "folder" / "f", 30000);
    testing::write_file(dir.path() / "file.plist", "12345");
    // The folder is measured as get_dir_size does, the file by its 5-byte length, and the missing
    // path adds 0.
    auto total = path_sizes({(dir.path() / "folder").string(), (dir.path() / "file.plist").string(), "/no/such"});
    EXPECT_EQ(total, get_dir_size((dir.path() / "folder").string()).value() + 5);
    // path_sizes_each returns one value per input in input order, with 0 for the missing path.
    EXPECT_EQ(path_sizes_each({(dir.path() / "file.plist").string(), "/no/such", (dir.path() / "folder").string()}),
              (std::vector<std::uint64_t>{5, 0, get_dir_size((dir.path() / "folder").string()).value()}));
}

}  // namespace
}  // namespace pocavel::storage
