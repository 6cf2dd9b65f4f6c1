#include <gtest/gtest.h>

#include <future>

#include "bridge/dispatcher.hpp"
#include "support/dispatch.hpp"

namespace pocavel::bridge {
namespace {

Answer call(const Dispatcher& d, std::string_view name, const Json& args) {
    return testing::answer_of(d, name, args);
}

std::atomic<int> echo_runs{0};

Result<Json> echo(std::string s, std::optional<bool> flag, std::vector<std::string> list) {
    ++echo_runs;
    return Json{{"s", s}, {"flag", flag ? Json(*flag) : Json(nullptr)}, {"n", list.size()}};
}

Result<std::vector<std::string>> empty_list() { return std::vector<std::string>{}; }
Result<void> nothing() { return {}; }
Result<int> throws() { throw std::runtime_error("boom"); }

const std::vector<Command>& test_table() {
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
    auto a = call(d, "echo", Json{{"s", "x"}, {"list", {"a", "b"}}, {"unused", 1}});
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->dump(), R"({"s":"x","flag":null,"n":2})");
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
    EXPECT_EQ(echo_runs, 0);
}

TEST(Dispatcher, ResultShapesAndEscapingExceptions) {
    Dispatcher d(test_table());
    EXPECT_EQ(call(d, "empty_list", nullptr)->dump(), "[]");
    EXPECT_TRUE(call(d, "nothing", Json::object())->is_null());
    EXPECT_EQ(call(d, "throws", Json::object()).error(), "boom");
}

TEST(Dispatcher, ManyConcurrentCallsAllAnswer) {
    Dispatcher d(test_table());
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 300; ++i) {
        answers.push_back(std::async(std::launch::async, [&] {
            return call(d, "echo", Json{{"s", "x"}, {"list", Json::array()}});
        }));
    }
    for (auto& a : answers) EXPECT_TRUE(a.get());
}

}  // namespace
}  // namespace pocavel::bridge
