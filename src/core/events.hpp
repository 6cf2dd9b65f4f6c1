#pragma once

#include <functional>
#include <string>

#include "core/json.hpp"

// Events to the page. Any module may emit; each transport (desktop window, browser mode, command
// line) adds one sink while it runs and forwards what arrives to its listeners.
namespace pocavel::events {

using Sink = std::function<void(const std::string& name, const Json& payload)>;

int add_sink(Sink sink);
void remove_sink(int id);

// Delivers to every sink; safe from any thread. Sinks marshal to their own thread if they must.
void emit(const std::string& name, const Json& payload);

}  // namespace pocavel::events
