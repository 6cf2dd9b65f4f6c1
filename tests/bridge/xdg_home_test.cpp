#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "bridge/dispatcher.hpp"
#include "support/fake_services.hpp"
#include "support/fixture.hpp"
#include "shell/commands.hpp"

namespace pocavel::bridge {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

// Plausible arguments for a declared argument: places inside the fixture home, a name to search.
Json argument(const ArgInfo& arg, const std::string& home) {
    // Types are checked before keys, so booleans, string lists and json arguments are chosen by
    // type. Plain strings are chosen by key, and any other key gets an application name.
    if (arg.type == "boolean") return true;
    if (arg.type == "string[]") return Json::array({home + "/.cache/pip"});
    if (arg.type == "json") return Json::object();
    if (arg.key == "lang") return "en";
    if (arg.key == "url") return "https://example.com/";
    if (arg.key == "path") return home + "/.cache/thumbnails";
    return "Slack";
}

// Every command that reads the home layout, run once on a Linux home with what it finds there,
// leaves nothing Mac-shaped behind.
TEST(XdgHome, EveryCommandLeavesNoMacFoldersBehind) {
    ScopedEnv layout("POCAVEL_HOME_LAYOUT", "xdg");
    TempHome home;
    // With every XDG_* variable unset, the places checked at the end follow from HOME alone.
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt), config("XDG_CONFIG_HOME", std::nullopt),
        data("XDG_DATA_HOME", std::nullopt), state("XDG_STATE_HOME", std::nullopt);
    // A 16 KiB blob in each place gives the scans something real to find.
    for (const char* place : {".cache/pip/w", ".cache/thumbnails/large", ".config/Slack/Cache", ".local/share/Slack"}) {
        testing::write_sized(home.path() / place / "blob", 16 * 1024);
    }
    testing::ScriptedProcesses processes;  // nothing outside may start
    testing::RecordingOpener opener;
    const platform::Services services = testing::services_with(&processes, &opener);
    CallContext context;
    context.services = &services;

    Dispatcher dispatcher(shell::command_table());
    for (const Command& command : shell::command_table()) {
        if (!command.reads_layout) continue;
        SCOPED_TRACE(std::string(command.name));
        Json args = Json::object();
        for (const ArgInfo& arg : command.args) args[std::string(arg.key)] = argument(arg, home.str());
        auto answered = std::make_shared<std::promise<void>>();
        auto done = answered->get_future();
        // The answer itself is ignored: an error is acceptable, and only finishing and the files
        // left behind count.
        dispatcher.dispatch(command.name, args, context, [answered](Answer) { answered->set_value(); });
        // Each command gets 60 seconds. The ASSERT stops the loop at the first command that does
        // not answer.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
    // Commands in the loop wrote the deletion log and the autostart entry, and both landed in
    // their XDG places rather than Mac ones.
    EXPECT_TRUE(fs::exists(home.path() / ".local/state/pocavel/deletion_log.json"));
    EXPECT_TRUE(fs::exists(home.path() / ".config/autostart/pocavel.desktop"));
}

}  // namespace
}  // namespace pocavel::bridge
