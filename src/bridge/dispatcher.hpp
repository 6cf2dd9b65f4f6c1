#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"
#include "platform/services.hpp"

namespace pocavel::bridge {

// main: runs to completion on the calling thread; async and blocking: run on worker pools and
// answer later, so they may overlap each other and themselves.
enum class RunMode { main, async, blocking };

// What a transport passes to a command besides its arguments.
struct CallContext {
    // The calling window's native handle, when the call came from a window (desktop only).
    void* window = nullptr;
    // Starts the program afresh once the answer is out; empty where the transport cannot.
    std::function<void()> restart;
    // The OS facilities commands use; tests hand in fakes.
    const platform::Services* services = &platform::system_services();
    // Set by the dispatcher for the one call it binds: the services above, the folders worked out
    // for the call, and its events.
    std::shared_ptr<const places::Call> call;
};

using Answer = Result<Json>;
using Responder = std::function<void(Answer)>;
using Work = std::function<Answer()>;

// One declared argument, as `pocavel commands` lists it.
struct ArgInfo {
    std::string_view key;
    std::string_view type;  // "string", "boolean", "string[]", "json"
    bool optional = false;
};

struct Command {
    std::string_view name;
    RunMode mode;
    std::vector<ArgInfo> args;
    // Decodes the arguments and binds them to the command; a decoding error rejects the call
    // before the command runs.
    std::function<Result<Work>(const Json& args, const CallContext& ctx)> bind;
    // Reads the home layout: refused with the layout's error while POCAVEL_HOME_LAYOUT names none.
    bool reads_layout = false;
};

// The command, marked as one that reads the home layout.
inline Command reading_layout(Command cmd) {
    cmd.reads_layout = true;
    return cmd;
}

// "main", "async" or "blocking".
std::string_view mode_name(RunMode mode);

// One line per command: its name, its running mode and its arguments as `key:type`, with a "?"
// after the key of an optional one ("scan_caches blocking lang?:string includeUserFiles?:boolean").
std::string describe_commands(std::span<const Command> table);

class Dispatcher {
public:
    // The table is the program's one command table, which the shell composes and hands down.
    explicit Dispatcher(std::span<const Command> table);

    // Answers exactly once through `respond`: before returning for main commands and rejections,
    // later from a worker thread for async and blocking ones.
    void dispatch(std::string_view name, const Json& args, const CallContext& ctx, Responder respond) const;

    const Command* find(std::string_view name) const;

private:
    std::span<const Command> table_;
};

// ---- Declaring commands -------------------------------------------------------------------------

template <class T>
struct Required {
    const char* key;
};
template <class T>
struct Optional {
    const char* key;
};
// Passes the CallContext to the handler.
struct Context {};
// Passes the call's OS facilities (const platform::Services&) to the handler.
struct WithServices {};
// Passes the call (const places::Call&: services, folders, events) to the handler.
struct WithCall {};

namespace detail {

std::string arg_error(std::string_view command, const char* key, std::string_view problem);

template <class T>
struct ArgType;
template <>
struct ArgType<std::string> {
    static constexpr const char* name = "a string";
    static constexpr const char* listed = "string";
    static bool fits(const Json& v) { return v.is_string(); }
};
template <>
struct ArgType<bool> {
    static constexpr const char* name = "a boolean";
    static constexpr const char* listed = "boolean";
    static bool fits(const Json& v) { return v.is_boolean(); }
};
template <>
struct ArgType<std::int64_t> {
    static constexpr const char* name = "an integer";
    static constexpr const char* listed = "integer";
    static bool fits(const Json& v) { return v.is_number_integer(); }
};
template <>
struct ArgType<std::vector<std::string>> {
    static constexpr const char* name = "an array of strings";
    static constexpr const char* listed = "string[]";
    static bool fits(const Json& v) {
        if (!v.is_array()) return false;
        for (const auto& e : v) {
            if (!e.is_string()) return false;
        }
        return true;
    }
};
template <>
struct ArgType<Json> {
    static constexpr const char* name = "a JSON value";
    static constexpr const char* listed = "json";
    static bool fits(const Json&) { return true; }
};

template <class T>
Result<T> decode(std::string_view command, const Json& args, const CallContext&, Required<T> arg) {
    auto it = args.find(arg.key);
    if (it == args.end() || it->is_null()) return fail(arg_error(command, arg.key, "missing required key"));
    if (!ArgType<T>::fits(*it)) return fail(arg_error(command, arg.key, std::string("expected ") + ArgType<T>::name));
    return it->template get<T>();
}

template <class T>
Result<std::optional<T>> decode(std::string_view command, const Json& args, const CallContext&, Optional<T> arg) {
    auto it = args.find(arg.key);
    if (it == args.end() || it->is_null()) return std::optional<T>{};
    if (!ArgType<T>::fits(*it)) return fail(arg_error(command, arg.key, std::string("expected ") + ArgType<T>::name));
    return std::optional<T>(it->template get<T>());
}

inline Result<CallContext> decode(std::string_view, const Json&, const CallContext& ctx, Context) { return ctx; }
inline Result<std::reference_wrapper<const platform::Services>> decode(std::string_view, const Json&,
                                                                      const CallContext& ctx, WithServices) {
    return std::cref(*ctx.services);
}

// Keeps the call alive until the work that uses it has run.
struct CallRef {
    std::shared_ptr<const places::Call> call;
    operator const places::Call&() const { return *call; }
};
inline Result<CallRef> decode(std::string_view, const Json&, const CallContext& ctx, WithCall) {
    return CallRef{ctx.call};
}

template <class T>
void describe(std::vector<ArgInfo>& out, Required<T> arg) {
    out.push_back({arg.key, ArgType<T>::listed, false});
}
template <class T>
void describe(std::vector<ArgInfo>& out, Optional<T> arg) {
    out.push_back({arg.key, ArgType<T>::listed, true});
}
inline void describe(std::vector<ArgInfo>&, Context) {}
inline void describe(std::vector<ArgInfo>&, WithServices) {}
inline void describe(std::vector<ArgInfo>&, WithCall) {}

template <class T>
Answer to_answer(Result<T>&& result) {
    if (!result) return fail(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return Json(nullptr);
    } else {
        return Json(std::move(*result));
    }
}

}  // namespace detail

// Declares one row of the table: `fn` is called with the decoded arguments in the order given.
template <class Fn, class... Specs>
Command command(std::string_view name, RunMode mode, Fn fn, Specs... specs) {
    std::vector<ArgInfo> args;
    (detail::describe(args, specs), ...);
    return Command{name, mode, std::move(args), [name, fn, specs...](const Json& args, const CallContext& ctx) -> Result<Work> {
                       auto decoded = std::make_tuple(detail::decode(name, args, ctx, specs)...);
                       std::optional<std::string> error;
                       std::apply([&](auto&... r) { ((!error && !r ? (void)(error = r.error()) : void()), ...); },
                                  decoded);
                       if (error) return fail(*error);
                       auto values = std::apply([](auto&... r) { return std::make_tuple(std::move(*r)...); }, decoded);
                       return Work([fn, values = std::move(values)]() mutable -> Answer {
                           return detail::to_answer(std::apply(fn, std::move(values)));
                       });
                   }};
}

}  // namespace pocavel::bridge
