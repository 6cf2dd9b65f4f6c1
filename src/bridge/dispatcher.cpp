/*
 * Runs the command table. dispatch finds a command by name, refuses non-object arguments, resolves
 * the home folders for the call, and binds the decoded arguments into a Work. It then runs that
 * Work inline or on one of two worker pools. Each path through dispatch ends in exactly one call
 * of respond, and run_guarded turns any exception from the work into a failed answer.
 */
#include "bridge/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include "core/worker_pool.hpp"
#include "places/places.hpp"

namespace pocavel::bridge {

namespace detail {
std::string arg_error(std::string_view command, const char* key, std::string_view problem) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(problem);
}
}  // namespace detail

namespace {

// Never destroyed: workers are detached and may still be running when the process exits.
WorkerPool& async_pool() {
    // The async pool has as many threads as the hardware reports, but never fewer than 4.
    static auto* pool = new WorkerPool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}
WorkerPool& blocking_pool() {
    // The blocking pool has a fixed 64 threads.
    static auto* pool = new WorkerPool(64);
    return *pool;
}

Answer run_guarded(const Work& work) {
    try {
        return work();
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unexpected internal error");
    }
}

}  // namespace

std::string_view mode_name(RunMode mode) {
    switch (mode) {
        case RunMode::main: return "main";
        case RunMode::async: return "async";
        case RunMode::blocking: return "blocking";
    }
    // This catches an enum value outside the three named cases.
    return "main";
}

std::string describe_commands(std::span<const Command> table) {
    std::string out;
    for (const auto& cmd : table) {
        out.append(cmd.name).append(" ").append(mode_name(cmd.mode));
        for (const auto& arg : cmd.args) {
            // For example, "paths:string[]" for a required key and "lang?:string" for an optional
            // one.
            out.append(" ").append(arg.key).append(arg.optional ? "?:" : ":").append(arg.type);
        }
        out += "\n";
    }
    return out;
}

Dispatcher::Dispatcher(std::span<const Command> table) : table_(table) {}

const Command* Dispatcher::find(std::string_view name) const {
    // The search is linear and the first match wins, so a later row with a duplicate name is never
    // reached.
    auto it = std::ranges::find(table_, name, &Command::name);
    return it == table_.end() ? nullptr : &*it;
}

void Dispatcher::dispatch(std::string_view name, const Json& args, const CallContext& ctx, Responder respond) const {
    const Command* cmd = find(name);
    if (cmd == nullptr) {
        respond(fail("unknown command `" + std::string(name) + "`"));
        return;
    }
    static const Json kNoArgs = Json::object();
    // Null arguments are treated as {}.
    const Json& given = args.is_null() ? kNoArgs : args;
    if (!given.is_object()) {
        respond(fail("invalid args for command `" + std::string(name) + "`: expected a JSON object"));
        return;
    }
    // The folders are worked out once here; everything the call does reads them from its context.
    auto call = std::make_shared<places::Call>();
    call->services = ctx.services;
    // resolve_homes reads ctx.services->environment, so every context must carry services; the
    // default points at the system services.
    call->homes = places::resolve_homes(*ctx.services->environment);
    // Only commands marked reads_layout are refused on a layout error.
    if (cmd->reads_layout && !call->homes.layout_error.empty()) {
        respond(fail(call->homes.layout_error));
        return;
    }
    CallContext bound = ctx;
    bound.call = std::move(call);
    // An exception thrown while binding becomes a failed answer instead of escaping dispatch.
    Result<Work> work = [&]() -> Result<Work> {
        try {
            return cmd->bind(given, bound);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }();
    if (!work) {
        respond(fail(std::move(work.error())));
        return;
    }
    if (cmd->mode == RunMode::main) {
        respond(run_guarded(*work));
        return;
    }
    auto& pool = cmd->mode == RunMode::async ? async_pool() : blocking_pool();
    // The work and the responder move into the task, so the answer comes from a pool thread after
    // dispatch has returned.
    pool.submit([work = std::move(*work), respond = std::move(respond)] { respond(run_guarded(work)); });
}

}  // namespace pocavel::bridge
