// Commands take their OS facilities from the call context, so failure paths are tested in one
// process with stand-ins instead of another user or a broken PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "bridge/dispatcher.hpp"
#include "support/dispatch.hpp"
#include "support/fake_services.hpp"
#include "support/fixture.hpp"
#include "shell/commands.hpp"

namespace pocavel::bridge {
namespace {

using testing::RecordingOpener;
using testing::ScriptedProcesses;

// Allocated bytes of the items given, rounded up to whole KiB as du rounds its total.
std::uint64_t allocated(const std::vector<std::string>& items) {
    // st_blocks counts 512-byte units. They are summed over every item and rounded up once, as du
    // rounds its total. For example, 9 blocks become (9+1)/2 = 5 KiB, which is 5120 bytes.
    std::uint64_t blocks = 0;
    for (const auto& item : items) {
        struct stat st{};
        EXPECT_EQ(::lstat(item.c_str(), &st), 0) << item;
        blocks += static_cast<std::uint64_t>(st.st_blocks);
    }
    return (blocks + 1) / 2 * 1024;
}

Answer call(const CallContext& ctx, std::string_view name, Json args = Json::object()) {
    return testing::answer_of(Dispatcher(shell::command_table()), name, args, ctx);
}

TEST(CallServices, CommandsUseTheFacilitiesOfTheirCall) {
    testing::TempHome home;
    testing::write_file(home.path() / "Downloads/a.zip", "x");
    ScriptedProcesses processes;
    // The scripted df line reports 100 1K-blocks, 60 used and 40 available, which the disk-info
    // check below multiplies by 1024.
    processes.answers["df"] = process::Output{"Filesystem 1K-blocks Used Available Use% Mounted\n/dev/x 100 60 40 60% /\n", 0};
    RecordingOpener opener;
    auto services = testing::services_with(&processes, &opener);
    CallContext ctx;
    ctx.services = &services;

    // Sizes are measured in-process, from a real tree.
    EXPECT_EQ(call(ctx, "get_dir_size", {{"path", home.str()}}),
              Json(allocated({home.str(), home.str() + "/Downloads", home.str() + "/Downloads/a.zip"})));
    // total_bytes comes from the 1K-blocks column, used_bytes from Used and free_bytes from
    // Available, each times 1024.
    EXPECT_EQ(call(ctx, "get_disk_info"), Json({{"total_bytes", 100 * 1024}, {"free_bytes", 40 * 1024},
                                               {"used_bytes", 60 * 1024}}));
    EXPECT_EQ(call(ctx, "open_url", {{"url", "https://example.com"}}), Json(nullptr));
    EXPECT_EQ(call(ctx, "open_in_finder", {{"path", home.str() + "/Downloads/a.zip"}}), Json(nullptr));
    // The opener records each request as its kind and target, in call order.
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"link https://example.com",
                                                         "reveal " + home.str() + "/Downloads/a.zip"}));
    // Only df started a process. The size was measured in-process, and the two opens went through
    // the opener.
    ASSERT_EQ(processes.calls().size(), 1u);
    EXPECT_EQ(processes.calls().front().front(), "df");
}

TEST(CallServices, FailuresOfTheFacilitiesReachThePageWithTheirPrefix) {
    testing::TempHome home;
    testing::write_file(home.path() / "Downloads/a.zip", "x");
    ScriptedProcesses processes;
    RecordingOpener opener;
    // Every opener request fails with this text, which each command puts after its own localised
    // prefix.
    opener.failure = "the session bus is locked";
    auto services = testing::services_with(&processes, &opener);
    CallContext ctx;
    ctx.services = &services;

    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {"get_disk_info", Json::object(), "No such file or directory"},
        {"open_url", {{"url", "https://example.com"}}, "URLを開けなかったばい: the session bus is locked"},
        {"open_in_finder", {{"path", home.str() + "/Downloads/a.zip"}}, "Finder を開けなかったばい: the session bus is locked"},
        {"open_system_preferences", Json::object(), "システム設定を開けなかったばい: the session bus is locked"},
    };
    // Row by row, a missing df answer gives get_disk_info a bare error with no prefix. Each opener
    // failure keeps the opener's text after the command's prefix.
    for (const auto& c : cases) {
        auto answer = call(ctx, c.command, c.args);
        ASSERT_FALSE(answer) << c.command;
        EXPECT_EQ(answer.error(), c.error) << c.command;
    }
}

TEST(CallServices, SizesAreMeasuredWithoutStartingATool) {
    testing::TempHome home;
    testing::write_sized(home.path() / "data/blob", 70000);
    ScriptedProcesses processes;  // answers nothing: a size that needed a tool would fail
    auto services = testing::services_with(&processes);
    CallContext ctx;
    ctx.services = &services;

    const std::string data = home.str() + "/data";
    // The expected size comes from lstat's blocks for the folder and the 70000-byte blob, with no
    // tool involved.
    EXPECT_EQ(call(ctx, "get_dir_size", {{"path", data}}), Json(allocated({data, data + "/blob"})));
    // A path that does not exist is reported as items that could not be read, not as a size of
    // zero.
    EXPECT_EQ(call(ctx, "get_dir_size", {{"path", home.str() + "/missing"}}).error(),
              "一部の項目を読み取れません。権限を確認してください / Some items could not be read");
    // Neither call started a process, which confirms that sizes need no outside tool.
    EXPECT_TRUE(processes.calls().empty());
}

}  // namespace
}  // namespace pocavel::bridge
