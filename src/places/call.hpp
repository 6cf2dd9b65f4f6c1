#pragma once

#include <string>

#include "core/events.hpp"
#include "core/json.hpp"
#include "places/places.hpp"
#include "platform/services.hpp"

namespace pocavel::places {

// What one command call works with: the OS facilities, the folders worked out once when the call
// started, and where its events go. Commands, rules and scans read these and nothing else, so a
// test can hand in fakes, another home or an event recorder.
struct Call {
    const platform::Services* services = &platform::system_services();
    Homes homes;
    events::Sink emit = [](const std::string& name, const Json& payload) { events::emit(name, payload); };

    const Layout& layout() const { return *homes.layout; }
    // HOME, or why it is not usable.
    const Result<std::string>& home() const { return homes.home; }
    std::string resolve(const Location& at) const { return places::resolve(at, homes); }
    Result<std::string> locate(const Location& at) const { return places::locate(at, homes); }
};

// A call with `services`, its folders worked out from their environment.
inline Call call_in(const platform::Services& services) {
    Call call;
    call.services = &services;
    call.homes = resolve_homes(*services.environment);
    return call;
}

// A call in the process's own environment and OS (the command line's subcommands, start-up).
inline Call process_call() { return call_in(platform::system_services()); }

}  // namespace pocavel::places
