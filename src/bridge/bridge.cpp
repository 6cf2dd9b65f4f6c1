/*
 * Checks raw message text against the size and nesting limits, parses it into a command name and
 * an argument object, and wraps a command's answer in the envelope a transport sends back. Bridge
 * copies each call's context, adds the transport's restart hook, and hands the call to its
 * dispatcher, which answers through the responder.
 */
#include "bridge/bridge.hpp"

namespace pocavel::bridge {

Result<void> check_message_limits(std::string_view text) {
    if (text.size() > kMaxBridgeMessage) return fail("too large");
    if (!json_nesting_within(text, kMaxBridgeDepth)) return fail("nested too deeply");
    return {};
}

Result<BridgeRequest> parse_bridge_message(std::string_view text) {
    // The limit check runs before parse_json, so oversized or overly deep text is refused without
    // being parsed.
    if (auto within = check_message_limits(text); !within) return fail("invalid bridge message: " + within.error());
    auto parsed = parse_json(text, kMaxBridgeDepth);
    if (!parsed) return fail("invalid bridge message: not JSON");
    const Json& msg = *parsed;
    if (!msg.is_object()) return fail("invalid bridge message: expected a JSON object");
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        return fail("invalid bridge message: missing command name");
    }
    BridgeRequest req;
    req.name = cmd->get<std::string>();
    auto args = msg.find("args");
    // A missing or null "args" becomes {}, so {"cmd":"x"} and {"cmd":"x","args":null} both pass.
    // An array or string still fails on the next line.
    req.args = args == msg.end() || args->is_null() ? Json::object() : *args;
    if (!req.args.is_object()) return fail("invalid args for command `" + req.name + "`: expected a JSON object");
    return req;
}

Json answer_envelope(const Answer& answer) {
    if (answer) return Json{{"ok", *answer}};
    return Json{{"err", answer.error()}};
}

Bridge::Bridge(std::span<const Command> table, ShellHooks hooks) : hooks_(std::move(hooks)), dispatcher_(table) {}

void Bridge::call(const BridgeRequest& request, const CallContext& ctx, Responder respond) const {
    CallContext with_hooks = ctx;
    // Any restart function already in the caller's context is replaced by the transport's own
    // hook, even an empty one.
    with_hooks.restart = hooks_.restart;
    dispatcher_.dispatch(request.name, request.args, with_hooks, std::move(respond));
}

}  // namespace pocavel::bridge
