/*
 * Tests scan_deep_caches on a macOS-style TempHome. It covers cache folders one or two levels
 * below each Application Support folder, and each container's Data/Library/Caches, reported only
 * when larger than 1 MiB. folder_of makes folders whose measured size is exact, so the threshold
 * and the size order can be checked to the byte. Results come back largest first, with ties in the
 * order found. An unset HOME is an error.
 */
#include "apps/deep_caches.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "core/json.hpp"
#include "storage/sizing.hpp"
#include "places/call.hpp"

namespace pocavel::apps {
namespace {

using namespace pocavel::testing;

constexpr std::uint64_t kMiB = 1048576;

class DeepCaches : public ::testing::Test {
protected:
    TempHome home;
    fs::path support(const std::string& rel) { return home.path() / "Library/Application Support" / rel; }
    // Container caches sit at a fixed depth inside each container, not found by searching.
    fs::path container(const std::string& name) { return home.path() / "Library/Containers" / name / "Data/Library/Caches"; }

    // A folder whose size as du measures it is exactly `bytes` (a multiple of the block size).
    void folder_of(const fs::path& dir, std::uint64_t bytes) {
        // storage::get_dir_size counts blocks, so an empty folder already has a size, and writing
        // bytes minus that makes the total exact. bytes must be at least the empty size. The
        // assert fails if the written data does not fill whole blocks.
        fs::create_directories(dir);
        std::uint64_t empty = storage::get_dir_size(dir.string()).value();
        write_sized(dir / "data", bytes - empty);
        ASSERT_EQ(storage::get_dir_size(dir.string()).value(), bytes) << dir;
    }
};

TEST_F(DeepCaches, FindsTwoDepthsAndContainersAboveOneMebibyteLargestFirst) {
    folder_of(support("Tool/Cache"), 2 * kMiB);
    folder_of(support("Tool/Default/Code Cache"), 3 * kMiB);
    folder_of(support("Tool/Partitions/main/Code Cache"), 4 * kMiB);  // three levels down: not searched
    folder_of(support("Tool/GPUCache"), kMiB);                         // exactly 1 MiB: not reported
    write_sized(support("Other/Cache"), 2 * kMiB);                     // a plain file
    folder_of(container("com.example.big"), kMiB + 4096);
    folder_of(container("com.example.edge"), kMiB);
    write_file(home.path() / "Library/Containers/stray-file", "x");

    // The expected order is the 3 MiB Code Cache, the 2 MiB Cache, then the container at 1 MiB +
    // 4096. The file named Cache, the stray file, both 1 MiB folders and the three-level one are
    // left out.
    auto items = scan_deep_caches(places::process_call());
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].app_name, "Tool");
    EXPECT_EQ((*items)[0].path, support("Tool/Default/Code Cache").string());
    // cache_type is the cache folder's own name, and app_name is the folder directly under
    // Application Support.
    EXPECT_EQ((*items)[0].cache_type, "Code Cache");
    EXPECT_EQ((*items)[0].size_bytes, 3 * kMiB);
    EXPECT_EQ((*items)[1].path, support("Tool/Cache").string());
    EXPECT_EQ((*items)[1].cache_type, "Cache");
    EXPECT_EQ((*items)[2].app_name, "com.example.big");
    EXPECT_EQ((*items)[2].path, container("com.example.big").string());
    EXPECT_EQ((*items)[2].cache_type, "Container Caches");

    // Converting to JSON must keep the fields in declaration order, which the key list below
    // checks.
    Json j = (*items)[0];
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"app_name", "path", "size_bytes", "cache_type"}));
}

TEST_F(DeepCaches, EqualSizesKeepDiscoveryOrder) {
    // Cache names in list order, first depth before second, Application Support before Containers.
    folder_of(support("App/Service Worker"), 2 * kMiB);
    folder_of(support("App/Caches"), 2 * kMiB);
    folder_of(support("App/Profile/Cache"), 2 * kMiB);
    folder_of(support("App/Cache"), 2 * kMiB);
    folder_of(container("App"), 2 * kMiB);

    auto items = scan_deep_caches(places::process_call());
    ASSERT_TRUE(items);
    std::vector<std::string> paths;
    for (const auto& i : *items) paths.push_back(i.path);
    EXPECT_EQ(paths, (std::vector<std::string>{support("App/Cache").string(), support("App/Caches").string(),
                                                support("App/Service Worker").string(),
                                                support("App/Profile/Cache").string(), container("App").string()}));
}

// Missing folders give an empty result rather than an error. Only an unset HOME fails, with the
// lookup's error text.
TEST_F(DeepCaches, MissingFoldersAndHome) {
    EXPECT_TRUE(scan_deep_caches(places::process_call()).value().empty());
    folder_of(container("Only"), 2 * kMiB);
    EXPECT_EQ(scan_deep_caches(places::process_call()).value().size(), 1u);  // Application Support missing, Containers still scanned
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(scan_deep_caches(places::process_call()), std::unexpected<std::string>("environment variable not found"));
}

}  // namespace
}  // namespace pocavel::apps
