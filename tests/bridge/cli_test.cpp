/*
 * Runs the pocavel binary through run_pocavel with `call` and `commands` arguments and checks its
 * exit code, stdout and stderr. ExitCodesAndStreams is table-driven. Errors from the command table
 * exit 1: an unknown name, a missing key or a refused path. A command line whose arguments cannot
 * be read exits 2: bad JSON, a non-object, too deep a nesting, or the wrong number of words. The
 * other tests show that shell: operations are reachable, that `commands` prints one line per table
 * row in table order, and that an empty listing prints `[]`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "bridge/dispatcher.hpp"

#include "support/fixture.hpp"
#include "shell/commands.hpp"

namespace pocavel {
namespace {

using testing::run_pocavel;

TEST(CommandLine, ExitCodesAndStreams) {
    testing::TempHome home;
    // A 5000-byte file gives Library/Caches one known subfolder, `tool`, so the success rows below
    // have a predictable first entry.
    testing::write_sized(home.path() / "Library/Caches/tool/f", 5000);
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out_prefix;
        std::string err_prefix;
    };
    // The expected out and err are prefixes checked with starts_with, so an empty prefix accepts
    // anything. The error rows pin only stderr, and the success rows pin only stdout.
    const Case cases[] = {
        {{"call", "list_subdirs", R"({"path":")" + home.str() + R"(/Library/Caches"})"}, 0, "[{\"name\":\"tool\"", ""},
        {{"call", "list_subdirs", R"({"path":")" + home.str() + R"(/Library/Caches/tool"})"}, 0, "[{\"name\":\"f\"", ""},
        {{"call", "list_subdirs", R"({"path":")" + home.str() + R"("})"}, 0, "[{\"name\":\"Library\"", ""},
        {{"call", "list_subdirs", R"({"path":")" + home.str() + R"(/Library"})"}, 1, "", "許可されていないパスけん\n"},
        {{"call", "no_such_command"}, 1, "", "unknown command `no_such_command`\n"},
        {{"call", "list_subdirs"}, 1, "", "invalid args `path` for command `list_subdirs`: missing required key\n"},
        {{"call", "list_subdirs", "{not json"}, 2, "", "pocavel: arguments are not valid JSON"},
        {{"call", "list_subdirs", "[1]"}, 2, "", "pocavel: arguments must be a JSON object"},
        // The same nesting limit as every other transport: printing the value back would overflow the stack.
        {{"call", "list_subdirs", R"({"path":)" + std::string(300, '[') + std::string(300, ']') + "}"}, 2, "",
         "pocavel: arguments are nested too deeply"},
        {{"call", "list_subdirs", R"({"path":)" + std::string(60000, '[') + std::string(60000, ']') + "}"}, 2, "",
         "pocavel: arguments are nested too deeply"},
        {{"call"}, 2, "", "pocavel: call needs"},
        {{"call", "a", "{}", "extra"}, 2, "", "pocavel: call needs"},
    };
    for (const auto& c : cases) {
        auto run = run_pocavel(c.args);
        // The message names only the first two words, because the third can be a JSON string
        // 120000 characters long.
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_TRUE(run.out.starts_with(c.out_prefix)) << run.out;
        EXPECT_TRUE(run.err.starts_with(c.err_prefix)) << run.err;
        // Only successful answers must end in a newline. Failures are judged by their stderr
        // prefix alone.
        if (c.exit_code == 0) {
            EXPECT_TRUE(run.out.ends_with("\n"));
        }
    }
}

// The shell's operations are rows of the same table, so the command line reaches them too.
TEST(CommandLine, ReachesTheShellOperations) {
    testing::TempHome home;
    // Port 1 on the loopback address is the origin of the update site, so the update check below
    // has a site it cannot reach.
    testing::ScopedEnv site("POCAVEL_WEBSITE_ORIGIN", "http://127.0.0.1:1");
    auto version = run_pocavel({"call", "shell:version"});
    EXPECT_EQ(version.exit_code, 0);
    // POCAVEL_VERSION is spliced in by string-literal concatenation. The expected output is the
    // version as a JSON string followed by a newline.
    EXPECT_EQ(version.out, "\"" POCAVEL_VERSION "\"\n");
    // The site cannot be reached: the check fails rather than reporting no update.
    auto check = run_pocavel({"call", "shell:update_check"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_TRUE(check.err.starts_with("the update check failed: cannot reach the update site: ")) << check.err;
    // Nothing to restart from a one-shot call: refused rather than pretending.
    auto restart = run_pocavel({"call", "shell:restart"});
    EXPECT_EQ(restart.exit_code, 1);
    EXPECT_EQ(restart.err, "shell:restart needs the desktop window or browser mode\n");
}

TEST(CommandLine, ListsEveryCommandWithItsModeAndArguments) {
    auto run = run_pocavel({"commands"});
    ASSERT_EQ(run.exit_code, 0);
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A line per row of the table, in table order.
    ASSERT_EQ(lines.size(), shell::command_table().size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The trailing space means the line's first word must be exactly the row's name, not a
        // longer name that begins with it.
        EXPECT_TRUE(lines[i].starts_with(std::string(shell::command_table()[i].name) + " ")) << lines[i];
    }
    // Each line is the name, the run mode, then each argument as key, `?` when optional, `:` and
    // its type, as in `lang?:string`.
    for (const char* expected : {"scan_caches blocking lang?:string includeUserFiles?:boolean",
                                 "delete_items blocking paths:string[] lang?:string", "get_deletion_log main",
                                 "shell:update_install async", "shell:restart main"}) {
        EXPECT_NE(std::ranges::find(lines, expected), lines.end()) << expected;
    }
}

TEST(CommandLine, EmptyListPrintsAnEmptyArray) {
    testing::TempHome home;
    // Downloads exists but is empty, and the answer is still a JSON array rather than null or
    // nothing.
    std::filesystem::create_directories(home.path() / "Downloads");
    auto run = run_pocavel({"call", "list_subdirs", R"({"path":")" + home.str() + R"(/Downloads"})"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "[]\n");
}

}  // namespace
}  // namespace pocavel
