/*
 * Checks the shell's command table through a Dispatcher. Each listed command must exist with the
 * expected running mode. Wrong argument types and missing required keys are rejected, while null
 * or absent optional arguments act as not given. Main-mode commands must still answer while two
 * blocking scans are held up in a deliberately slowed lookup. Scans run against a temporary home
 * and system root, so their results are predictable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "shell/commands.hpp"
#include "support/dispatch.hpp"
#include "support/fixture.hpp"

namespace pocavel::shell {
namespace {

using namespace std::chrono_literals;
using bridge::Command;
using bridge::Dispatcher;
using bridge::RunMode;

// A thin wrapper so each check reads as one call. The answer is an expected-like value: error()
// holds the rejection text, and -> gives the JSON result.
bridge::Answer call(const Dispatcher& d, std::string_view name, const Json& args) {
    return testing::answer_of(d, name, args);
}

TEST(CommandTable, RunningModesAndOptionalArguments) {
    using enum RunMode;
    const std::pair<const char*, RunMode> rows[] = {
        {"get_disk_info", blocking},     {"get_storage_breakdown", blocking}, {"get_dir_size", main},
        {"list_subdirs", blocking},      {"scan_caches", blocking},           {"delete_items", blocking},
        {"get_deletion_log", main},      {"scan_app_usage", blocking},        {"scan_app_remnants", async},
        {"scan_orphaned_data", async},   {"scan_deep_caches", main},          {"trash_app", blocking},
        {"get_auto_launch", main},       {"set_auto_launch", main},           {"open_in_finder", main},
        {"open_url", main},              {"open_system_preferences", main},   {"get_google_auth_url", main},
        {"cancel_sign_in", main},
    };
    Dispatcher d(command_table());
    for (const auto& [name, mode] : rows) {
        const Command* cmd = d.find(name);
        // ASSERT stops the loop for a name missing from the table, so the mode check below never
        // dereferences null.
        ASSERT_NE(cmd, nullptr) << name;
        EXPECT_EQ(cmd->mode, mode) << name;
    }

    testing::TempHome home;
    testing::TempDir system_root;
    // Points system-wide lookups at an empty temporary directory, so the scans below see only the
    // temporary home and return empty results.
    testing::ScopedEnv root("POCAVEL_SYSTEM_ROOT", system_root.str());
    // A string where a boolean is expected is rejected, and the message names the argument. A null
    // value or an absent key both behave as not given and yield an empty scan.
    EXPECT_EQ(call(d, "scan_caches", Json{{"includeUserFiles", "yes"}}).error(),
              "invalid args `includeUserFiles` for command `scan_caches`: expected a boolean");
    EXPECT_EQ(call(d, "scan_caches", Json{{"includeUserFiles", nullptr}})->dump(), "[]");
    EXPECT_EQ(call(d, "scan_caches", Json::object())->dump(), "[]");
    // query is required for scan_app_remnants, and an unrelated key does not satisfy it.
    EXPECT_EQ(call(d, "scan_app_remnants", Json{{"lang", "en"}}).error(),
              "invalid args `query` for command `scan_app_remnants`: missing required key");
    auto remnants = call(d, "scan_app_remnants", Json{{"query", "SomeTool"}});
    ASSERT_TRUE(remnants) << remnants.error();
    EXPECT_EQ(remnants->at("remnants"), Json::array());
}

TEST(CommandTable, MainCommandAnswersWhileBlockingScansRun) {
    testing::FakeToolsOnPath fakes;
    testing::TempHome home;
    testing::TempDir system_root;
    testing::ScopedEnv root("POCAVEL_SYSTEM_ROOT", system_root.str());
    // Slow.app matches FAKE_MDLS_SLOW_MATCH, so the fake lookup delays on it. The cache file gives
    // get_dir_size something to measure.
    testing::write_sized(system_root.path() / "Applications/Slow.app/Contents/f", 4000);
    testing::write_sized(home.path() / "Library/Caches/fast/f", 4000);
    testing::ScopedEnv delay("FAKE_MDLS_DELAY", "3");
    testing::ScopedEnv match("FAKE_MDLS_SLOW_MATCH", "Slow");

    Dispatcher d(command_table());
    // Two blocking scans run on their own threads. If they held up main commands, the get_dir_size
    // call below would wait until they finished.
    auto scan1 = std::async(std::launch::async, [&] { return call(d, "scan_app_usage", Json::object()); });
    auto scan2 = std::async(std::launch::async, [&] { return call(d, "scan_app_usage", Json::object()); });
    // Gives both scans time to reach the delayed lookup before the quick call is made.
    std::this_thread::sleep_for(300ms);
    // Both scans are stuck in the slow lookup; a main command still answers right away.
    auto quick = call(d, "get_dir_size", Json{{"path", home.str() + "/Library/Caches/fast"}});
    EXPECT_TRUE(quick);
    // Both scans must still be pending after the quick answer, which shows it did not wait for
    // them.
    EXPECT_EQ(scan1.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(scan2.wait_for(0ms), std::future_status::timeout);
    // get() blocks until each scan ends. Each reports one app, the single Slow.app under the
    // system root.
    EXPECT_EQ(scan1.get()->size(), 1u);
    EXPECT_EQ(scan2.get()->size(), 1u);
}

}  // namespace
}  // namespace pocavel::shell
