#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pocavel::bridge {

// One call as every transport carries it: {"cmd": NAME, "args": {...}}.
struct BridgeRequest {
    std::string name;
    Json args;
};

// Larger messages are refused before they are parsed.
inline constexpr std::size_t kMaxBridgeMessage = 8u * 1024 * 1024;
// Deeper messages are refused too; no command takes anything near this.
inline constexpr std::size_t kMaxBridgeDepth = 256;

// Reads a message; the error is the rejection the page receives.
Result<BridgeRequest> parse_bridge_message(std::string_view text);

// The size and nesting limits of every message, for JSON that arrives from outside by any
// transport; the error says which limit the text exceeds ("too large", "nested too deeply").
Result<void> check_message_limits(std::string_view text);

// {"ok": VALUE} or {"err": "message"}: the answer as it crosses a transport.
Json answer_envelope(const Answer& answer);

// What differs between transports for the shell's own operations.
struct ShellHooks {
    // Replaces the running process with a fresh start of the (possibly updated) program, after the
    // answer has gone out. Transports without one (the command line) refuse "shell:restart".
    std::function<void()> restart;
};

// The one entry of every transport: a message goes to the command table, with the transport's
// hooks in the call context. Call it on the main thread; it answers exactly once, possibly later
// from another thread.
class Bridge {
public:
    Bridge(std::span<const Command> table, ShellHooks hooks);

    void call(const BridgeRequest& request, const CallContext& ctx, Responder respond) const;

private:
    ShellHooks hooks_;
    Dispatcher dispatcher_;
};

}  // namespace pocavel::bridge
