/*
 * Drives the disk measuring walks by hand. Each test stores every posted piece of work in a vector
 * and runs them newest first on one thread, so the order is fixed and depth-first, then checks the
 * value handed to the finishing callback. The usage total is compared with du's byte count. The
 * map walk is run twice, once to the end and once with its cancel flag raised.
 */
#include "platform/disk_usage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/fixture.hpp"

namespace pocavel::platform {
namespace {

namespace fs = std::filesystem;

TEST(DiskUsage, OneThreadDepthFirstOnADeepBushyTreeReopensFoldersAndAgreesWithDu) {
    // Walked by one thread, newest piece first, every level leaves siblings waiting with their
    // folder open: far more than the descriptor budget, so folders are reached again by name.
    testing::TempDir dir;
    fs::path at = dir.path() / "t";
    // Each of the 450 levels holds three folders named by a running count, so level 1 gives s3, s4
    // and s5. Each level also holds the folder d that carries the chain on, so the last file lies
    // 450 folders down.
    for (int level = 0; level < 450; ++level) {
        for (int s = 0; s < 3; ++s) testing::write_file(at / ("s" + std::to_string(level * 3 + s)) / "f", "x");
        at /= "d";
    }
    testing::write_sized(at / "bottom", 9000);

    // Posted pieces wait here in place of a thread pool. Taking from the back runs the newest
    // first, which makes the walk depth-first.
    std::vector<std::function<void()>> pieces;
    std::optional<SysResult<std::uint64_t>> result;
    // The walk adds to this running total as it goes, and the total is checked against the final
    // figure afterwards.
    std::atomic<std::uint64_t> counted{0};
    measure_disk_usage(
        (dir.path() / "t").string(), [&](std::function<void()> piece) { pieces.push_back(std::move(piece)); },
        [&](SysResult<std::uint64_t> r) { result = r; }, &counted);
    while (!pieces.empty()) {
        auto piece = std::move(pieces.back());
        pieces.pop_back();
        piece();
    }

    // The optional stays empty if the finishing callback never ran. The message then prints the
    // error number, or -1 when there was no result at all.
    ASSERT_TRUE(result && *result) << (result ? result->error() : -1);
    EXPECT_EQ(**result, testing::du_bytes((dir.path() / "t").string()));
    EXPECT_LE(counted.load(), **result);
    // The running count may stay below the final total, but by less than 1024 bytes.
    EXPECT_GT(counted.load(), **result - 1024);
}

TEST(DiskMap, AStoppedWalkEndsWithoutAMapAndLetsItsFoldersGo) {
    testing::TempDir dir;
    // Twenty top folders, each holding a two-folder chain that ends in a file.
    for (int i = 0; i < 20; ++i) testing::write_file(dir.path() / "t" / std::to_string(i) / "a/b/f", "x");

    // The same tree is mapped twice: once run to the end as the control, and once with the cancel
    // flag raised after the first piece.
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped after the first folder" : "not stopped");
        std::vector<std::function<void()>> pieces;
        std::optional<SysResult<DiskMap>> result;
        std::atomic<bool> cancelled{false};
        MapOptions options;
        options.depth = 2;
        options.cancelled = &cancelled;
        map_disk_usage(
            (dir.path() / "t").string(), options,
            [&](std::function<void()> piece) { pieces.push_back(std::move(piece)); },
            [&](SysResult<DiskMap> r) { result = std::move(r); });
        // The first piece lists the mapped folder and posts its twenty subfolders.
        for (bool first = true; !pieces.empty(); first = false) {
            auto piece = std::move(pieces.back());
            pieces.pop_back();
            piece();
            // The flag goes up only after the listing piece, so all twenty posted subfolder pieces
            // still run and each of them must see it.
            if (first) cancelled = stop;
        }
        ASSERT_TRUE(result);
        if (stop) {
            // A stopped walk reports ECANCELED, not a partial map.
            EXPECT_EQ(*result, std::unexpected(ECANCELED));
        } else {
            ASSERT_TRUE(*result);
            EXPECT_EQ((*result)->root.folders.size(), 20u);
            // Blocks count 512-byte units, so the root's block total times 512 must equal du's
            // byte count.
            EXPECT_EQ((*result)->root.blocks * 512, testing::du_bytes((dir.path() / "t").string()));
        }
    }
}

}  // namespace
}  // namespace pocavel::platform
