/*
 * Checks scan_space, which maps the disk usage of a folder into a tree of SpaceNode parts, against
 * the sizes that du reports for the same paths. The helpers call_with and map_of run the scan in
 * this process, and index flattens the resulting tree into a lookup by full path. Some tests
 * instead run the program binary through `call scan_space`, either as an unprivileged user or to
 * check its exit code and error text. Progress events are observed by replacing the call's emit
 * sink.
 */
#include "storage/space_map.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/cancel.hpp"
#include "core/json.hpp"
#include "places/call.hpp"
#include "support/fixture.hpp"

// The map of where a folder's space went: du's numbers in every part, the depth, the merged small
// parts, the large files, what cannot be read, and the arguments it refuses.

namespace pocavel::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Without a sink the call keeps the emit that process_call set up; with one, every event goes to
// the sink.
places::Call call_with(std::function<void(const std::string&, const Json&)> sink = nullptr) {
    places::Call call = places::process_call();
    if (sink) call.emit = std::move(sink);
    return call;
}

// A failed scan is recorded as a non-fatal failure with its error text, and an empty SpaceMap is
// returned so the test can go on to its other checks.
SpaceMap map_of(const fs::path& path, std::int64_t depth, places::Call call = call_with()) {
    auto map = scan_space(path.string(), depth, call);
    EXPECT_TRUE(map) << (map ? "" : map.error());
    return map ? *map : SpaceMap{};
}

// Every node of the tree by its path.
void index(const SpaceNode& node, std::map<std::string, const SpaceNode*>& out) {
    // The merged "other" part has an empty path, so it never enters the index. A null children
    // pointer marks a node whose contents were not listed.
    if (!node.path.empty()) out[node.path] = &node;
    if (node.children) {
        for (const auto& child : *node.children) index(child, out);
    }
}

TEST(SpaceMap, EveryPartAgreesWithDu) {
    TempDir dir;
    const fs::path top = dir.path() / "home";
    testing::write_sized(top / "docs/report.txt", 70 * 1024);
    testing::write_sized(top / "docs/deep/er/still/f", 300 * 1024);
    testing::write_sized(top / "docs/name with\nnewline", 5000);
    testing::write_sized(top / "media/clip", 1 << 20);
    // Because du counts the inode once, media's total equals one copy of clip, and the second name
    // is expected to carry 0 bytes further down.
    fs::create_hard_link(top / "media/clip", top / "media/clip again");  // one item, counted once
    fs::create_directories(top / "empty");
    // A sparse file holds only the blocks written.
    {
        // The file is 64 << 20 bytes (64 MiB) long but has no blocks allocated, so the map must
        // count allocated blocks rather than the length to agree with du.
        int fd = ::open((top / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ::close(fd);
    }
    // Links are never followed, not even to a large folder outside.
    testing::write_sized(dir.path() / "outside/big", 2 << 20);
    fs::create_directory_symlink(dir.path() / "outside", top / "to-outside");
    // This link points at its own parent folder, so following it would cycle; it must count only
    // as the link entry itself.
    fs::create_symlink(top / "docs", top / "docs/loop");

    // With depth 3, docs sits at level 1, deep at level 2 and er at level 3. er is listed with its
    // size but without children.
    const SpaceMap map = map_of(top, 3);
    EXPECT_EQ(map.path, top.string());
    EXPECT_EQ(map.tree.name, "home");
    EXPECT_EQ(map.unreadable, 0u);
    EXPECT_EQ(map.size_bytes, testing::du_bytes(top.string()));

    std::map<std::string, const SpaceNode*> nodes;
    index(map.tree, nodes);
    // Each node is compared with du on the same path, including the name containing a newline and
    // both links, which du measures as links without following them.
    for (const char* rel : {"docs", "docs/report.txt", "docs/deep", "docs/deep/er", "docs/name with\nnewline", "media",
                            "media/clip", "empty", "sparse", "to-outside", "docs/loop"}) {
        SCOPED_TRACE(rel);
        const std::string path = (top / rel).string();
        ASSERT_TRUE(nodes.contains(path));
        EXPECT_EQ(nodes[path]->size_bytes, testing::du_bytes(path));
    }
    EXPECT_EQ(nodes[(top / "docs/deep/er").string()]->kind, "folder");
    EXPECT_FALSE(nodes[(top / "docs/deep/er").string()]->children) << "below the depth: mapped on its own";
    // An empty folder within the depth has an empty children vector, not a null one. This
    // separates "listed and empty" from "not listed".
    EXPECT_TRUE(nodes[(top / "empty").string()]->children && nodes[(top / "empty").string()]->children->empty());
    EXPECT_EQ(nodes[(top / "to-outside").string()]->kind, "file");
    // Largest first, and one name of the linked file holds it.
    const auto& media = *nodes[(top / "media").string()]->children;
    // Children are ordered largest first and strictly, so the name that holds the shared blocks
    // comes first and the other name follows with 0.
    ASSERT_EQ(media.size(), 2u);
    EXPECT_GT(media[0].size_bytes, media[1].size_bytes);
    EXPECT_EQ(media[1].size_bytes, 0u);
}

TEST(SpaceMap, SmallPartsBeyondTheLargestFiftyAreOneOtherPart) {
    TempDir dir;
    const fs::path top = dir.path() / "many";
    // Each file is one 4096-byte step larger than the last, so the order is fixed: f54, at 4096 ×
    // 55 = 225280 bytes, is the largest. The ten folders are the smallest parts.
    for (int i = 0; i < 55; ++i) testing::write_sized(top / ("f" + std::to_string(i)), 4096 * (i + 1));
    for (int i = 0; i < 10; ++i) testing::write_sized(top / ("d" + std::to_string(i)) / "x", 4096);

    const SpaceMap map = map_of(top, 1);
    ASSERT_TRUE(map.tree.children);
    const auto& parts = *map.tree.children;
    // 65 parts go in; the kSpaceMaxChildren largest are kept, and one "other" part is appended
    // last to hold the rest.
    ASSERT_EQ(parts.size(), kSpaceMaxChildren + 1);
    const SpaceNode& other = parts.back();
    EXPECT_EQ(other.kind, "other");
    EXPECT_EQ(other.path, "");
    EXPECT_EQ(other.count, 15u);  // 5 smallest files and 10 folders of one block each
    std::uint64_t shown = 0;
    // The loop stops before the last element, so the "other" part is left out of both the ordering
    // check and the shown total.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        shown += parts[i].size_bytes;
        if (i > 0) {
            EXPECT_GE(parts[i - 1].size_bytes, parts[i].size_bytes);
        }
        EXPECT_NE(parts[i].kind, "other");
    }
    EXPECT_EQ(parts.front().name, "f54");
    // Nothing is lost: the parts and the folder's own entry make the whole.
    struct stat st{};
    ASSERT_EQ(::stat(top.c_str(), &st), 0);
    // st_blocks counts 512-byte units, so this adds the top folder's own entry to its parts to
    // reach the whole.
    EXPECT_EQ(shown + other.size_bytes + static_cast<std::uint64_t>(st.st_blocks) * 512, map.size_bytes);
    EXPECT_EQ(map.size_bytes, testing::du_bytes(top.string()));
}

TEST(SpaceMap, LargeFilesAreFoundAtAnyDepthWithTheirTimes) {
    TempDir dir;
    const fs::path top = dir.path() / "top";
    // The file sits four levels below top while the map is asked for depth 1, so largest_files is
    // collected at every depth regardless of the tree's depth.
    const fs::path large = top / "a/b/c/d/disk image.img";
    fs::create_directories(large.parent_path());
    int fd = ::open(large.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, kLargeFileBytes), 0);
    ::close(fd);
    // utimensat takes the access time first and the modification time second. The two values
    // differ, so a swap would be caught.
    const struct timespec times[2] = {{1'700'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, large.c_str(), times, 0), 0);
    // Long but sparse, and just under the size: neither is a large file.
    fd = ::open((top / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    // Four times the threshold in length, with nothing allocated: a large file is judged by its
    // allocated bytes.
    ASSERT_EQ(::ftruncate(fd, 4 * kLargeFileBytes), 0);
    ::close(fd);
    // Written with real bytes, so it is fully allocated, yet it stays 8192 bytes below
    // kLargeFileBytes.
    testing::write_sized(top / "just under", kLargeFileBytes - 8192);

    const SpaceMap map = map_of(top, 1);
    ASSERT_EQ(map.largest_files.size(), 1u);
    EXPECT_EQ(map.largest_files[0].path, large.string());
    EXPECT_EQ(map.largest_files[0].size_bytes, testing::du_bytes(large.string()));
    EXPECT_EQ(map.largest_files[0].accessed, 1'700'000'000);
    EXPECT_EQ(map.largest_files[0].modified, 1'600'000'000);
}

TEST(SpaceMap, WhatCannotBeReadIsLeftOutAndCounted) {
    // Root reads everything, so the map is asked for as an unprivileged user.
    TempDir dir;
    const fs::path top = dir.path() / "tree";
    testing::write_sized(top / "open/f", 8000);
    testing::write_sized(top / "locked/f", 8000);
    testing::write_sized(top / "listable/f", 8000);
    // Only the owner may list or enter locked, so the unprivileged user can see neither its items
    // nor their sizes.
    fs::permissions(top / "locked", fs::perms::owner_all);
    // Others may read this folder but not search it: the names can be listed, but listable/f
    // cannot be stat'ed.
    fs::permissions(top / "listable", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // Opening the temporary folder to everyone lets the unprivileged user reach top at all.
    fs::permissions(dir.path(), fs::perms::all);

    auto argv = testing::as_nobody();
    argv.insert(argv.end(), {testing::pocavel_binary(), "call", "scan_space", Json{{"path", top.string()}}.dump()});
    auto run = testing::run_command(argv);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Json map = Json::parse(run.out);
    // Two items are counted as unreadable: locked itself and the item inside listable.
    EXPECT_EQ(map["unreadable"], 2) << "the locked folder, and the listable one's item";
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& part : map["tree"]["children"]) sizes[part["name"]] = part["size_bytes"];
    // du also runs as the unprivileged user, so both sides measure only what that user can see.
    EXPECT_EQ(sizes["open"], testing::du_bytes((top / "open").string(), true));
    struct stat st{};
    ASSERT_EQ(::stat((top / "locked").c_str(), &st), 0);
    EXPECT_EQ(sizes["locked"], static_cast<std::uint64_t>(st.st_blocks) * 512) << "only its own entry";
}

TEST(SpaceMap, RefusesWhatIsNoFolderOrNoDepth) {
    TempDir dir;
    testing::write_file(dir.path() / "file", "x");
    struct Case {
        Json args;
        const char* error;
    };
    const std::string base = dir.path().string();
    // A missing path and a regular file give the same message. depth must be an integer from 1 to
    // 6, so 0, 7 and -1 fail at the bounds, and "3" and 2.5 are refused rather than converted.
    for (const Case& c : {
             Case{{{"path", "relative/folder"}}, "The path must be absolute: relative/folder"},
             Case{{{"path", base + "/missing"}}, "The folder cannot be opened"},
             Case{{{"path", base + "/file"}}, "The folder cannot be opened"},
             Case{{{"path", base}, {"depth", 0}}, "depth must be from 1 to 6"},
             Case{{{"path", base}, {"depth", 7}}, "depth must be from 1 to 6"},
             Case{{{"path", base}, {"depth", -1}}, "depth must be from 1 to 6"},
             Case{{{"path", base}, {"depth", "3"}}, "expected an integer"},
             Case{{{"path", base}, {"depth", 2.5}}, "expected an integer"},
             Case{{{"path", 7}}, "expected a string"},
         }) {
        SCOPED_TRACE(c.args.dump());
        auto run = testing::run_pocavel({"call", "scan_space", c.args.dump()});
        // Each refusal ends the binary with exit code 1 and the message on stderr.
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

TEST(SpaceMap, ShowsProgressAndTheHomeByDefault) {
    testing::TempXdgHome home;
    testing::write_sized(home.path() / "Videos/clip", 64 * 1024);
    std::vector<Json> events;
    // With neither a path nor a depth given, the scan maps the home folder set up by TempXdgHome
    // at kSpaceDefaultDepth.
    auto map = scan_space(std::nullopt, std::nullopt,
                          call_with([&](const std::string& name, const Json& payload) {
                              if (name == "sizing-progress") events.push_back(payload);
                          }));
    ASSERT_TRUE(map) << map.error();
    // The reported path is the canonical form of the home folder, so any symlinks in the temporary
    // path are resolved.
    EXPECT_EQ(map->path, fs::canonical(home.path()).string());
    EXPECT_EQ(map->depth, kSpaceDefaultDepth);
    ASSERT_FALSE(events.empty());
    std::uint64_t counted = 0;
    for (const auto& e : events) {
        EXPECT_EQ(e["scan"], "space");
        EXPECT_EQ(e["places_total"], 1);
        // bytes_counted never goes down from one event to the next, and the last one does not
        // exceed the final total.
        EXPECT_GE(e["bytes_counted"].get<std::uint64_t>(), counted);
        counted = e["bytes_counted"];
    }
    EXPECT_LE(counted, map->size_bytes);
}

TEST(SpaceMap, CancellingNamesARunningScan) {
    // request returns true only while a Scope of that exact name is alive, and it cancels only
    // that scope.
    EXPECT_FALSE(cancel::request("space")) << "nothing runs";
    {
        cancel::Scope projects("projects");
        cancel::Scope space("space");
        EXPECT_TRUE(cancel::request("space"));
        EXPECT_TRUE(space.cancelled());
        EXPECT_FALSE(projects.cancelled());
    }
    // Once the scopes have ended, their names no longer match anything, so the request fails.
    EXPECT_FALSE(cancel::request("projects"));
    // The call refuses a name that is no known scan, however it is written, with exit code 1 and
    // "unknown scan".
    auto run = testing::run_pocavel({"call", "cancel_scan", R"({"scan":"caches; rm -rf /"})"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("unknown scan"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pocavel::storage
