#include "bridge/cli.hpp"

#include <cstdio>
#include <future>
#include <iostream>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/dispatcher.hpp"
#include "core/background.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "places/call.hpp"

namespace pocavel::bridge {

namespace {
int usage(const std::string& problem) {
    std::cerr << "pocavel: " << problem << "\n"
              << "usage: pocavel call NAME [JSON-OBJECT]\n";
    return 2;
}
}  // namespace

int call_main(int argc, char** argv, std::span<const Command> table) {
    // An unknown layout would make every rule read another home; nothing runs until it is fixed.
    if (const auto homes = places::process_call().homes; !homes.layout_error.empty()) {
        std::cerr << homes.layout_error << "\n";
        return 2;
    }
    if (argc < 3 || argc > 4) return usage("call needs a command name and at most one JSON argument");
    std::string name = argv[2];
    Json args = Json::object();
    if (argc == 4) {
        if (auto within = check_message_limits(argv[3]); !within) return usage("arguments are " + within.error());
        auto parsed = parse_json(argv[3], kMaxBridgeDepth);
        if (!parsed) return usage("arguments are not valid JSON");
        args = std::move(*parsed);
        if (!args.is_object()) return usage("arguments must be a JSON object");
    }

    int sink = events::add_sink([](const std::string& event, const Json& payload) {
        std::string line = "event " + event + " " + dump_compact(payload) + "\n";
        std::fputs(line.c_str(), stderr);
    });

    std::promise<Answer> answered;
    auto answer_future = answered.get_future();
    Dispatcher(table).dispatch(name, args, CallContext{}, [&answered](Answer a) { answered.set_value(std::move(a)); });
    Answer answer = answer_future.get();

    if (!answer) {
        events::remove_sink(sink);
        std::cerr << answer.error() << "\n";
        return 1;
    }
    std::cout << dump_compact(*answer) << std::endl;
    // Work the command started (a sign-in waiting for the browser) ends before the process does,
    // and its events are printed as they come.
    background::wait_idle();
    events::remove_sink(sink);
    return 0;
}

}  // namespace pocavel::bridge
