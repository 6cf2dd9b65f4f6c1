/*
 * Test-only probe that drives the running desktop app and records what it saw as JSON.
 * make_self_check hands a SelfCheck to the desktop start-up, which calls attach before the window
 * is built and page_loaded after the first load. From there one chain runs on the main loop:
 * page_loaded waits two frames, first_paint takes the timing and memory and runs the page script,
 * page_checked stores its answer and pokes the window, and finish adds the window and tray state,
 * writes the file, then polls for the test's end markers. All results collect in out_, and the
 * callbacks capture this, so the object must outlive the main loop.
 */
#include "shell/self_check.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/path.hpp"
#include "platform/files.hpp"
#include "platform/process_info.hpp"
#include "platform/window.hpp"

namespace pocavel::shell {

namespace {

// A channel separate from the bridge's; the page posts "emit" on it to ask for a native event.
constexpr const char* kSelfCheckChannel = "pocavelSelfCheck";

// What the page can see of the bridge and the policy, after the lines that capture the channels
// (see self_check_script).
constexpr const char* kSelfCheckScriptRest = R"JS(
const out = { href: location.href, title: document.title, hasRoot: !!document.getElementById('root') };
const bridge = window.__POCAVEL__;
const settle = (p) => p.then((value) => ({ ok: value }), (error) => ({ err: error }));
out.version = await settle(bridge.invoke('shell:version', {}));
out.unknown = await settle(bridge.invoke('no_such_command', {}));
out.autoLaunch = await settle(bridge.invoke('get_auto_launch', {}));
out.badArgs = await settle(bridge.invoke('set_auto_launch', { enabled: 'yes' }));
out.malformed = [];
for (const m of [42, 'not json', '[1,2]', '{"args":{}}', '{"cmd":"shell:version","args":[]}',
                 JSON.stringify({ cmd: 'shell:version', args: { pad: 'x'.repeat(9 * 1024 * 1024) } })]) {
  out.malformed.push(await settle(raw.postMessage(m)));
}
out.disk = await settle(bridge.invoke('get_disk_info', {}));
// Main-thread commands, shell operations and worker-thread answers (a blocking command that rejects).
const calls = [['get_auto_launch', {}], ['shell:version', {}], ['list_subdirs', { path: '/nonexistent/x' }]];
const many = await Promise.allSettled(
  Array.from({ length: 1000 }, (_, i) => bridge.invoke(...calls[i % 3])));
out.thousand = { answered: many.length, fulfilled: many.filter((r) => r.status === 'fulfilled').length,
                 rejected: many.filter((r) => r.status === 'rejected' && typeof r.reason === 'string').length };
out.event = await new Promise((resolve) => {
  const id = bridge.listen('self-check-event', (payload) => { bridge.unlisten(id); resolve(payload); });
  const other = bridge.listen('self-check-event', () => {});
  bridge.unlisten(other);
  selfCheck.postMessage('emit');
  setTimeout(() => resolve(null), 5000);
});
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
window.__inlineRan = false;
const inline = document.createElement('script');
inline.textContent = 'window.__inlineRan = true;';
document.head.append(inline);
const foreign = document.createElement('script');
foreign.src = 'https://example.invalid/x.js';
document.head.append(foreign);
const style = document.createElement('style');
style.textContent = '#self-check-probe { width: 37px; }';
document.head.append(style);
const probe = document.createElement('div');
probe.id = 'self-check-probe';
document.body.append(probe);
let evalRan = false;
try { evalRan = eval('true'); } catch (e) { evalRan = false; }
await new Promise((r) => setTimeout(r, 300));
out.policy = { inlineScriptRan: window.__inlineRan, evalRan, inlineStyleWidth: getComputedStyle(probe).width,
               violations };
probe.remove();
try { localStorage.setItem('self-check', '1'); out.localStorage = localStorage.getItem('self-check'); }
catch (e) { out.localStorage = String(e); }
out.windowOpen = window.open('https://example.invalid/', '_blank') === null;
const a = document.createElement('a');
a.href = 'https://example.invalid/away';
document.body.append(a);
a.click();
a.remove();
await new Promise((r) => setTimeout(r, 500));
out.afterNavigation = location.href;
const missing = await fetch('/no/such/file.js').then((r) => r.status, (e) => String(e));
out.missingStatus = missing;
const index = await fetch('/index.html');
out.indexPolicy = index.headers.get('content-security-policy');
out.indexType = index.headers.get('content-type');
return JSON.stringify(out);
)JS";

// The two channels are captured as `raw` and `selfCheck` before the rest runs; `raw` is the bridge
// channel itself, so the script can post malformed messages that invoke's JSON encoding would
// never produce. The rest is written as the body of an async function: it awaits and ends with a
// return.
std::string self_check_script() {
    return "const raw = " + platform::channel_script(kBridgeChannel) + ";\nconst selfCheck = " +
           platform::channel_script(kSelfCheckChannel) + ";" + kSelfCheckScriptRest;
}

// Two animation frames after the load: the first frame with the page's content is on screen.
constexpr const char* kFirstPaintScript =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;";

class SelfCheck : public DesktopProbe {
public:
    // started_ gets a default here, but attach resets it, so the timing counts from attach.
    explicit SelfCheck(std::string file) : file_(std::move(file)) {}

    std::vector<platform::ScriptChannel> attach() override {
        // Start-up to first paint counts from here: the display is open, the window not yet built.
        started_ = std::chrono::steady_clock::now();
        // The page's "emit" is answered with an event from a worker thread, as the sign-in flow
        // emits its events.
        return {{kSelfCheckChannel, false, [](std::optional<std::string>, platform::ReplyFn) {
                     // The message and reply are ignored; the emit comes from a detached thread,
                     // so the event reaches the page through the same cross-thread path the app's
                     // own worker events take.
                     std::thread([] { events::emit("self-check-event", Json{{"from", "native"}}); }).detach();
                 }}};
    }

    void page_loaded() override {
        // The script's result is ignored: first_paint runs whether the wait succeeded or failed.
        platform::run_async_script(kFirstPaintScript, [this](Result<std::string>) { first_paint(); });
    }

private:
    void first_paint() {
        // Spans from attach to the second frame after the first load; attach at t0 and this
        // callback at t0 + 0.8 s records firstPaintMs as 800.
        auto elapsed = std::chrono::steady_clock::now() - started_;
        out_["firstPaintMs"] = std::chrono::duration<double, std::milli>(elapsed).count();
        out_["residentKiB"] = platform::resident_kib();
        // The heavy page checks (a thousand calls, a 9 MiB message) start only after the
        // measurements, so they cannot inflate them.
        platform::run_async_script(self_check_script(), [this](Result<std::string> page) { page_checked(page); });
    }

    void page_checked(const Result<std::string>& page) {
        if (page) {
            // Text that is not JSON is stored as JSON null; a failed script is stored as an object
            // with an "error" key.
            out_["page"] = parse_json_or_none(*page).value_or(Json());
        } else {
            out_["page"] = {{"error", page.error()}};
        }
        // A load the native side starts itself is refused too, and the page stays.
        platform::load_uri("https://example.invalid/native");
        // The tray's show item on a window that is already in front leaves it there.
        show_main_window();
        // Returning false stops the timer after one run, so finish runs once, 500 ms on, after the
        // refused load and the show request have settled.
        platform::every(std::chrono::milliseconds(500), [this] {
            finish();
            return false;
        });
    }

    void finish() {
        // The window fields are written only when a window state is returned; the tray fields are
        // always written.
        if (auto w = platform::window_state()) {
            out_["window"] = {{"label", w->name},     {"x", w->x},         {"y", w->y},
                              {"title", w->title},    {"width", w->width}, {"height", w->height},
                              {"visible", w->visible}, {"uriAfterForeignLoad", w->uri}};
        }
        platform::TrayState tray = platform::tray_state();
        out_["tray"] = {{"exists", tray.exists}, {"title", tray.title}, {"items", tray.items}, {"icon", tray.icon_file}};
        (void)platform::write_atomically(file_, out_.dump(2), 0644);
        // The test photographs the window, then asks for it to end; either way the process must
        // then end by itself.
        platform::every(std::chrono::milliseconds(100), [this] {
            // Returning true keeps polling every 100 ms; a vanished window, or either marker file,
            // stops it. When both markers exist, ".close" wins because it is checked first.
            if (platform::native_window() == nullptr) return false;
            if (path::exists(file_ + ".close")) {
                platform::close_window();
                return false;
            }
            if (path::exists(file_ + ".quit")) {
                // "show" comes before "quit", as a person would choose them from the tray.
                platform::activate_tray_item("show");
                platform::activate_tray_item("quit");
                return false;
            }
            return true;
        });
    }

    std::string file_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // Starts as an object so that each step can add its own keys.
    Json out_ = Json::object();
};

}  // namespace

// The caller owns the probe and must keep it alive while the desktop runs, since the main-loop
// callbacks hold its address.
std::unique_ptr<DesktopProbe> make_self_check(std::string file) { return std::make_unique<SelfCheck>(std::move(file)); }

}  // namespace pocavel::shell
