// Commands take their OS facilities from the call context, so failure paths are tested in one
// process with stand-ins instead of another user or a broken PATH.
#include <gtest/gtest.h>

#include <future>

#include "bridge/dispatcher.hpp"
#include "support/fake_services.hpp"
#include "support/fixture.hpp"

namespace pocavel::bridge {
namespace {

using testing::RecordingOpener;
using testing::ScriptedProcesses;

Answer call(const CallContext& ctx, std::string_view name, Json args = Json::object()) {
    std::promise<Answer> answered;
    auto future = answered.get_future();
    Dispatcher().dispatch(name, args, ctx, [&](Answer a) { answered.set_value(std::move(a)); });
    return future.get();
}

TEST(CallServices, CommandsUseTheFacilitiesOfTheirCall) {
    testing::TempHome home;
    testing::write_file(home.path() / "Downloads/a.zip", "x");
    ScriptedProcesses processes;
    processes.answers["du"] = process::Output{"12\t/x\n", 0};
    processes.answers["df"] = process::Output{"Filesystem 1K-blocks Used Available Use% Mounted\n/dev/x 100 60 40 60% /\n", 0};
    RecordingOpener opener;
    auto services = testing::services_with(&processes, &opener);
    CallContext ctx;
    ctx.services = &services;

    EXPECT_EQ(call(ctx, "get_dir_size", {{"path", home.str()}}), Json(12 * 1024));
    EXPECT_EQ(call(ctx, "get_disk_info"), Json({{"total_bytes", 100 * 1024}, {"free_bytes", 40 * 1024},
                                               {"used_bytes", 60 * 1024}}));
    EXPECT_EQ(call(ctx, "open_url", {{"url", "https://example.com"}}), Json(nullptr));
    EXPECT_EQ(call(ctx, "open_in_finder", {{"path", home.str() + "/Downloads/a.zip"}}), Json(nullptr));
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"link https://example.com",
                                                         "reveal " + home.str() + "/Downloads/a.zip"}));
    EXPECT_EQ(processes.calls().front(), (std::vector<std::string>{"du", "-sk", home.str()}));
}

TEST(CallServices, FailuresOfTheFacilitiesReachThePageWithTheirPrefix) {
    testing::TempHome home;
    testing::write_file(home.path() / "Downloads/a.zip", "x");
    ScriptedProcesses processes;
    RecordingOpener opener;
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
        {"get_dir_size", {{"path", home.str()}}, "No such file or directory"},
        {"get_disk_info", Json::object(), "No such file or directory"},
        {"open_url", {{"url", "https://example.com"}}, "URLを開けなかったばい: the session bus is locked"},
        {"open_in_finder", {{"path", home.str() + "/Downloads/a.zip"}}, "Finder を開けなかったばい: the session bus is locked"},
        {"open_system_preferences", Json::object(), "システム設定を開けなかったばい: the session bus is locked"},
    };
    for (const auto& c : cases) {
        auto answer = call(ctx, c.command, c.args);
        ASSERT_FALSE(answer) << c.command;
        EXPECT_EQ(answer.error(), c.error) << c.command;
    }
}

TEST(CallServices, SizesComeFromDuOutputOrAClearError) {
    struct Case {
        process::Output du;
        Result<std::uint64_t> expected;
    };
    const Case cases[] = {
        {{"8\t/p\n", 0}, 8192},
        {{"8\t/p\n", 1}, fail("一部の項目を読み取れません。権限を確認してください / Some items could not be read")},
        {{"", 0}, fail("Invalid size response")},
        {{"eight\t/p\n", 0}, fail("Invalid size response")},
        {{"18014398509481984\t/p\n", 0}, fail("Invalid size response")},  // would overflow in bytes
    };
    for (const auto& c : cases) {
        ScriptedProcesses processes;
        processes.answers["du"] = c.du;
        auto services = testing::services_with(&processes);
        CallContext ctx;
        ctx.services = &services;
        auto answer = call(ctx, "get_dir_size", {{"path", "/p"}});
        if (c.expected) {
            EXPECT_EQ(answer, Json(*c.expected)) << c.du.stdout_text;
        } else {
            EXPECT_EQ(answer.error(), c.expected.error()) << c.du.stdout_text;
        }
    }
}

}  // namespace
}  // namespace pocavel::bridge
