#include "platform/disk_usage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/text.hpp"
#include "support/fixture.hpp"

namespace pocavel::platform {
namespace {

namespace fs = std::filesystem;

TEST(DiskUsage, OneThreadDepthFirstOnADeepBushyTreeReopensFoldersAndAgreesWithDu) {
    // Walked by one thread, newest piece first, every level leaves siblings waiting with their
    // folder open: far more than the descriptor budget, so folders are reached again by name.
    testing::TempDir dir;
    fs::path at = dir.path() / "t";
    for (int level = 0; level < 450; ++level) {
        for (int s = 0; s < 3; ++s) testing::write_file(at / ("s" + std::to_string(level * 3 + s)) / "f", "x");
        at /= "d";
    }
    testing::write_sized(at / "bottom", 9000);

    std::vector<std::function<void()>> pieces;
    std::optional<SysResult<std::uint64_t>> result;
    std::atomic<std::uint64_t> counted{0};
    measure_disk_usage(
        (dir.path() / "t").string(), [&](std::function<void()> piece) { pieces.push_back(std::move(piece)); },
        [&](SysResult<std::uint64_t> r) { result = r; }, &counted);
    while (!pieces.empty()) {
        auto piece = std::move(pieces.back());
        pieces.pop_back();
        piece();
    }

    auto du = testing::run_command({"du", "-sk", (dir.path() / "t").string()});
    ASSERT_EQ(du.exit_code, 0);
    unsigned long long kib = 0;
    ASSERT_TRUE(text::parse_u64(text::split_whitespace(du.out).front(), kib));
    ASSERT_TRUE(result && *result) << (result ? result->error() : -1);
    EXPECT_EQ(**result, kib * 1024);
    EXPECT_LE(counted.load(), **result);
    EXPECT_GT(counted.load(), **result - 1024);
}

}  // namespace
}  // namespace pocavel::platform
