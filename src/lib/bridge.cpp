/*
 * Takes raw messages from the page, checks their size and bracket nesting, and parses them into a
 * command name with object arguments. Commands without the "shell:" prefix go to the dispatcher.
 * The shell's own version, update and restart commands are answered here. Update checks and
 * installs run on detached threads. An update found by a check is kept in process-wide state, so a
 * later install can skip a second lookup. The saved command line lets restart_process re-execute
 * the program with the same arguments.
 */
#include "lib/bridge.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/events.hpp"
#include "core/path.hpp"
#include "lib/config.hpp"
#include "lib/updates.hpp"

namespace pocavel::lib {

namespace {

// Never destroyed: an update worker may still be running while the process exits.
struct ShellState {
    // Written by remember_command_line and replayed as argv by restart_process.
    std::vector<std::string> saved_arguments;
    // The update found by the last check, kept for the install that the page asks for next.
    std::mutex update_mutex;
    std::optional<updates::Update> pending_update;
    // Set by the install command before its worker starts and cleared when the worker ends, so
    // overlapping installs are refused.
    std::atomic<bool> installing{false};
};
ShellState& state() {
    // A function-local static is initialised once, even when several threads reach it first.
    static auto* s = new ShellState();
    return *s;
}

std::string manifest_url() {
    auto cfg = app_config();
    // Without a loaded config, the path defaults to "/updates/latest.json" on the website origin.
    return settings().website_origin + (cfg ? cfg->update_path : std::string("/updates/latest.json"));
}

Answer check_for_update(const std::string& current) {
    auto found = updates::check(manifest_url(), current);
    // A failed check means no update; the page offers nothing and tries again next start.
    if (!found || !*found) return Json(nullptr);
    // Workers from separate checks may write pending_update while an install worker reads it, so
    // every access goes through this mutex.
    std::lock_guard lock(state().update_mutex);
    state().pending_update = **found;
    return updates::to_page_json(**found);
}

Answer install_update(const std::string& current) {
    std::optional<updates::Update> update;
    {
        std::lock_guard lock(state().update_mutex);
        // The update is copied under the lock and the lock is released at once, so a long download
        // never blocks a concurrent check.
        update = state().pending_update;
    }
    // Without an earlier check's result, a fresh check runs here. In that case "no update" is an
    // error, whereas check_for_update answers null.
    if (!update) {
        auto found = updates::check(manifest_url(), current);
        if (!found) return fail(found.error());
        if (!*found) return fail("no update is available");
        update = **found;
    }
    auto target = path::executable_path();
    if (!target) return fail("cannot find the installed program: " + target.error());
    auto done = updates::download_and_install(*update, settings().update_public_key, *target,
                                              [](const Json& p) { events::emit("update-progress", p); });
    if (!done) return fail(done.error());
    return Json(nullptr);
}

// Network work never holds the main loop.
void in_background(std::function<Answer()> work, Responder respond) {
    // The responder is called on the worker thread once the work returns. Nothing waits for the
    // thread or joins it.
    std::thread([work = std::move(work), respond = std::move(respond)] { respond(work()); }).detach();
}

// Copying or printing a JSON value recurses once per level, so a message nested a few hundred
// thousand levels deep (well under the size limit) would overflow the stack. Brackets inside
// strings do not count.
bool nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Only opening brackets are counted. With a limit of 2, the text "[[[" fails at the
            // third bracket, before the rest is scanned.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closing bracket at depth 0 is ignored rather than refused. Other malformed input
            // is left for the JSON parser to reject.
            --depth;
        }
    }
    return true;
}

}  // namespace

Result<void> check_message_limits(std::string_view text) {
    // The length check runs first because it is constant time. It also bounds the bracket scan
    // that follows.
    if (text.size() > kMaxBridgeMessage) return fail("too large");
    if (!nesting_within(text, kMaxBridgeDepth)) return fail("nested too deeply");
    return {};
}

Result<BridgeRequest> parse_bridge_message(std::string_view text) {
    if (auto within = check_message_limits(text); !within) return fail("invalid bridge message: " + within.error());
    Json msg = Json::parse(text, nullptr, false);
    if (msg.is_discarded()) return fail("invalid bridge message: not JSON");
    if (!msg.is_object()) return fail("invalid bridge message: expected a JSON object");
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        return fail("invalid bridge message: missing command name");
    }
    BridgeRequest req;
    req.name = cmd->get<std::string>();
    auto args = msg.find("args");
    // Missing or null args become an empty object, so each command receives an object. Any other
    // non-object value fails on the next line.
    req.args = args == msg.end() || args->is_null() ? Json::object() : *args;
    if (!req.args.is_object()) return fail("invalid args for command `" + req.name + "`: expected a JSON object");
    return req;
}

Json answer_envelope(const Answer& answer) {
    // The page receives either {"ok": value} or {"err": message}, never both.
    if (answer) return Json{{"ok", *answer}};
    return Json{{"err", answer.error()}};
}

Bridge::Bridge(ShellHooks hooks, Dispatcher dispatcher) : hooks_(std::move(hooks)), dispatcher_(dispatcher) {}

void Bridge::call(const BridgeRequest& request, const CallContext& ctx, Responder respond) const {
    const std::string& name = request.name;
    if (!name.starts_with("shell:")) {
        dispatcher_.dispatch(name, request.args, ctx, std::move(respond));
        return;
    }
    auto cfg = app_config();
    // Without a loaded config, the version is an empty string, and shell:version answers "".
    std::string current = cfg ? cfg->version : std::string();
    if (name == "shell:version") {
        respond(Json(current));
    } else if (name == "shell:update_check") {
        in_background([current] { return check_for_update(current); }, std::move(respond));
    } else if (name == "shell:update_install") {
        // exchange returns the previous value, so exactly one caller sees false and goes ahead.
        // Every other caller is answered with an error until the worker clears the flag.
        if (state().installing.exchange(true)) {
            respond(fail("an update is already being installed"));
            return;
        }
        in_background(
            [current] {
                Answer a = install_update(current);
                // The flag is cleared after install_update returns, whether it succeeded or
                // failed.
                state().installing = false;
                return a;
            },
            std::move(respond));
    } else if (name == "shell:restart") {
        // The answer is sent before restarting because a successful exec replaces the process, and
        // nothing could be sent after it.
        respond(Json(nullptr));
        if (hooks_.restart) hooks_.restart();
    } else {
        respond(fail("unknown command `" + name + "`"));
    }
}

void remember_command_line(int argc, char** argv) {
    auto& args = state().saved_arguments;
    args.assign(argv, argv + argc);
}

void restart_process() {
    auto exe = path::executable_path();
    if (!exe) return;
    std::vector<std::string> args = state().saved_arguments;
    // With no saved arguments, argv holds only the executable path.
    if (args.empty()) args.push_back(*exe);
    std::vector<char*> argv;
    // The pointers point into args, which outlives the execv call. The vector ends with the
    // nullptr that execv requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Sockets, the display connection and the like must not leak into the new start.
    if (auto fds = path::list_dir("/proc/self/fd")) {
        for (const auto& name : *fds) {
            int fd = std::atoi(name.c_str());
            // Descriptors 0 to 2 stay inherited. Entries whose names are not numbers give 0 from
            // atoi and are skipped.
            if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::execv(exe->c_str(), argv.data());
}

}  // namespace pocavel::lib
