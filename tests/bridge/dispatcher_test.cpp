/*
 * Drives bridge::Dispatcher with a small table of test commands and with shell::command_table. The
 * local call helper turns the callback-style dispatch into a blocking wait through a shared
 * promise, and counts answers so that a second callback fails the test. The tests cover decoding
 * arguments by key, rejecting bad calls before the function runs (seen through echo_runs), the
 * JSON shape of void and vector results, a thrown exception becoming an error, 300 concurrent
 * calls, and the run mode of each shell command. The last test shows a main command answering
 * while two blocking scans are held up in a slow fake lookup.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "bridge/dispatcher.hpp"
#include "shell/commands.hpp"
#include "support/fixture.hpp"

namespace pocavel::bridge {
namespace {

using namespace std::chrono_literals;

// Calls a command and waits for its one answer, failing the test on a second one.
Answer call(const Dispatcher& d, std::string_view name, const Json& args) {
    // The callback captures the promise and the counter by shared_ptr, so both live as long as the
    // callback, whichever thread runs it.
    auto answered = std::make_shared<std::promise<Answer>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    auto future = answered->get_future();
    d.dispatch(name, args, CallContext{}, [answered, count](Answer a) {
        // fetch_add returns the previous count, so only the first answer sets the promise. A
        // second set_value would throw, so it is reported instead.
        if (count->fetch_add(1) == 0) answered->set_value(std::move(a));
        else ADD_FAILURE() << "answered twice";
    });
    // This blocks until the first answer with no timeout, so a dispatch that never calls back
    // hangs the test.
    return future.get();
}

// Counts how often echo actually ran, so RejectsBadCallsBeforeTheCommandRuns can show that no
// rejected call reached it.
std::atomic<int> echo_runs{0};

Result<Json> echo(std::string s, std::optional<bool> flag, std::vector<std::string> list) {
    ++echo_runs;
    // `n` is the list length. `flag` is JSON null when the optional value decoded to nullopt.
    return Json{{"s", s}, {"flag", flag ? Json(*flag) : Json(nullptr)}, {"n", list.size()}};
}

Result<std::vector<std::string>> empty_list() { return std::vector<std::string>{}; }
Result<void> nothing() { return {}; }
Result<int> throws() { throw std::runtime_error("boom"); }

const std::vector<Command>& test_table() {
    // The table has one command per run mode (async, blocking, main), plus a blocking one that
    // throws.
    static const std::vector<Command> table = {
        command("echo", RunMode::async, echo, Required<std::string>{"s"}, Optional<bool>{"flag"},
                Required<std::vector<std::string>>{"list"}),
        command("empty_list", RunMode::blocking, empty_list),
        command("nothing", RunMode::main, nothing),
        command("throws", RunMode::blocking, throws),
    };
    return table;
}

TEST(Dispatcher, DecodesArgumentsByKey) {
    Dispatcher d(test_table());
    // The unknown key `unused` is ignored, and the absent optional `flag` decodes to nullopt, so
    // it prints as null.
    auto a = call(d, "echo", Json{{"s", "x"}, {"list", {"a", "b"}}, {"unused", 1}});
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->dump(), R"({"s":"x","flag":null,"n":2})");
    // An explicit null for the optional key decodes the same as leaving the key out.
    EXPECT_EQ(call(d, "echo", Json{{"s", "x"}, {"flag", nullptr}, {"list", Json::array()}})->dump(),
              R"({"s":"x","flag":null,"n":0})");
    EXPECT_EQ(call(d, "echo", Json{{"s", "x"}, {"flag", true}, {"list", Json::array()}})->at("flag"), true);
}

TEST(Dispatcher, RejectsBadCallsBeforeTheCommandRuns) {
    Dispatcher d(test_table());
    echo_runs = 0;
    struct Case {
        const char* name;
        Json args;
        const char* error;
    };
    // A null for a required key counts as missing, as the third row shows. A wrong type names the
    // expected type. Non-object args give a message that names no key.
    const Case cases[] = {
        {"nope", Json::object(), "unknown command `nope`"},
        {"echo", Json{{"list", Json::array()}}, "invalid args `s` for command `echo`: missing required key"},
        {"echo", Json{{"s", nullptr}, {"list", Json::array()}}, "invalid args `s` for command `echo`: missing required key"},
        {"echo", Json{{"s", 3}, {"list", Json::array()}}, "invalid args `s` for command `echo`: expected a string"},
        {"echo", Json{{"s", "x"}, {"flag", "yes"}, {"list", Json::array()}},
         "invalid args `flag` for command `echo`: expected a boolean"},
        {"echo", Json{{"s", "x"}, {"list", {"a", 1}}}, "invalid args `list` for command `echo`: expected an array of strings"},
        {"echo", Json::array(), "invalid args for command `echo`: expected a JSON object"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(d, c.name, c.args).error(), c.error) << c.name << " " << c.args.dump();
    // Every row failed during decoding, before echo ran.
    EXPECT_EQ(echo_runs, 0);
}

TEST(Dispatcher, ResultShapesAndEscapingExceptions) {
    Dispatcher d(test_table());
    // A null args value is accepted for a command that takes no arguments, and an empty vector
    // result serialises as `[]`.
    EXPECT_EQ(call(d, "empty_list", nullptr)->dump(), "[]");
    // A Result<void> success answers JSON null.
    EXPECT_TRUE(call(d, "nothing", Json::object())->is_null());
    // The message of the escaping exception becomes the answer's error text.
    EXPECT_EQ(call(d, "throws", Json::object()).error(), "boom");
}

TEST(Dispatcher, ManyConcurrentCallsAllAnswer) {
    Dispatcher d(test_table());
    std::vector<std::future<Answer>> answers;
    // All 300 threads share one Dispatcher by reference, and each call has its own promise and
    // counter.
    for (int i = 0; i < 300; ++i) {
        answers.push_back(std::async(std::launch::async, [&] {
            return call(d, "echo", Json{{"s", "x"}, {"list", Json::array()}});
        }));
    }
    for (auto& a : answers) EXPECT_TRUE(a.get());
}

TEST(CommandTable, RunningModesAndOptionalArguments) {
    using enum RunMode;
    // Each shell command's name and its expected run mode. find returning nullptr for a name fails
    // the ASSERT below.
    const std::pair<const char*, RunMode> rows[] = {
        {"get_disk_info", blocking},     {"get_storage_breakdown", blocking}, {"get_dir_size", main},
        {"list_subdirs", blocking},      {"scan_caches", blocking},           {"delete_items", blocking},
        {"get_deletion_log", main},      {"scan_app_usage", blocking},        {"scan_app_remnants", async},
        {"scan_orphaned_data", async},   {"scan_deep_caches", main},          {"trash_app", blocking},
        {"get_auto_launch", main},       {"set_auto_launch", main},           {"open_in_finder", main},
        {"open_url", main},              {"open_system_preferences", main},   {"get_google_auth_url", main},
        {"cancel_sign_in", main},
    };
    Dispatcher d(shell::command_table());
    for (const auto& [name, mode] : rows) {
        const Command* cmd = d.find(name);
        ASSERT_NE(cmd, nullptr) << name;
        EXPECT_EQ(cmd->mode, mode) << name;
    }

    testing::TempHome home;
    testing::TempDir system_root;
    // An empty system root, together with the empty temp home, leaves scan_caches nothing to find,
    // so the successful answers are `[]`.
    testing::ScopedEnv root("POCAVEL_SYSTEM_ROOT", system_root.str());
    EXPECT_EQ(call(d, "scan_caches", Json{{"includeUserFiles", "yes"}}).error(),
              "invalid args `includeUserFiles` for command `scan_caches`: expected a boolean");
    // A null value for the optional boolean is accepted like an absent key, while a string is
    // rejected.
    EXPECT_EQ(call(d, "scan_caches", Json{{"includeUserFiles", nullptr}})->dump(), "[]");
    EXPECT_EQ(call(d, "scan_caches", Json::object())->dump(), "[]");
    // Giving only `lang` still fails, because `query` is required.
    EXPECT_EQ(call(d, "scan_app_remnants", Json{{"lang", "en"}}).error(),
              "invalid args `query` for command `scan_app_remnants`: missing required key");
    auto remnants = call(d, "scan_app_remnants", Json{{"query", "SomeTool"}});
    ASSERT_TRUE(remnants) << remnants.error();
    // A query that matches nothing answers an object whose `remnants` array is empty.
    EXPECT_EQ(remnants->at("remnants"), Json::array());
}

TEST(Dispatcher, MainCommandAnswersWhileBlockingScansRun) {
    testing::FakeToolsOnPath fakes;
    testing::TempHome home;
    testing::TempDir system_root;
    testing::ScopedEnv root("POCAVEL_SYSTEM_ROOT", system_root.str());
    // Slow.app lives under the system root, and its name matches FAKE_MDLS_SLOW_MATCH, so the fake
    // lookup delays on it. The fast cache is what the quick call measures.
    testing::write_sized(system_root.path() / "Applications/Slow.app/Contents/f", 4000);
    testing::write_sized(home.path() / "Library/Caches/fast/f", 4000);
    testing::ScopedEnv delay("FAKE_MDLS_DELAY", "3");
    testing::ScopedEnv match("FAKE_MDLS_SLOW_MATCH", "Slow");

    Dispatcher d(shell::command_table());
    auto scan1 = std::async(std::launch::async, [&] { return call(d, "scan_app_usage", Json::object()); });
    auto scan2 = std::async(std::launch::async, [&] { return call(d, "scan_app_usage", Json::object()); });
    // The pause gives both scans time to reach the slow lookup before the main command is sent.
    std::this_thread::sleep_for(300ms);
    // Both scans are stuck in the slow lookup; a main command still answers right away.
    auto quick = call(d, "get_dir_size", Json{{"path", home.str() + "/Library/Caches/fast"}});
    EXPECT_TRUE(quick);
    // Both scans are still unfinished after the main command answered, so it did not wait behind
    // them.
    EXPECT_EQ(scan1.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(scan2.wait_for(0ms), std::future_status::timeout);
    // Each scan reports the one application under the system root.
    EXPECT_EQ(scan1.get()->size(), 1u);
    EXPECT_EQ(scan2.get()->size(), 1u);
}

}  // namespace
}  // namespace pocavel::bridge
