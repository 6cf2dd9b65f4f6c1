// The capture tools on a real window under a private Xvfb: preset sizes, the pointer and the size
// put back after a failing capture program, and a real recording read back with ffprobe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "demo/capture.hpp"
#include "demo/output.hpp"
#include "places/call.hpp"
#include "platform/capture.hpp"
#include "platform/window.hpp"
#include "shell/commands.hpp"
#include "support/dispatch.hpp"
#include "support/fixture.hpp"

namespace pocavel::testing {
namespace {

constexpr const char* kTitle = "Pocavel capture test";
constexpr int kWidth = 600;
constexpr int kHeight = 850;

// A private X server big enough for the tallest preset, and a window like the app's on it (600 ×
// 850 points, a page painted edge to edge). GTK starts once per process, and ctest runs every test
// in a process of its own.
class X11Session {
public:
    // `scale`: GDK's window scale, physical pixels per logical point.
    explicit X11Session(int scale = 1) : scale_("GDK_SCALE", std::to_string(scale)) {
        xvfb_ = start_background({"Xvfb", "-displayfd", "1", "-screen", "0", "2400x2100x24", "-nolisten", "tcp",
                                 "-noreset"});
        const std::string number = read_line(xvfb_.out_fd);
        display_.emplace("DISPLAY", ":" + number);
    }
    ~X11Session() {
        kill(xvfb_.pid, SIGTERM);
        waitpid(xvfb_.pid, nullptr, 0);
        close(xvfb_.out_fd);
    }
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // Opens the window and, once its page has loaded, runs `body` on another thread, as the
    // desktop runs async commands, while the main loop serves the window.
    void run(const std::function<void(void* window)>& body) {
        ASSERT_TRUE(platform::open_display("pocavel-capture-test"));
        platform::WindowSetup setup;
        setup.name = "main";
        setup.title = kTitle;
        setup.width = kWidth;
        setup.height = kHeight;
        setup.min_width = 420;
        setup.min_height = 600;
        setup.scheme = "pocavel-capture-test";
        setup.serve = [](const std::string&, const std::string&) {
            return platform::SchemeResponse{
                200,
                "<!doctype html><html><body style=\"margin:0;height:100vh;"
                "background:linear-gradient(135deg,#f6c,#3cf)\"><h1>Pocavel</h1></body></html>",
                "text/html; charset=utf-8",
                {}};
        };
        setup.start_uri = "pocavel-capture-test://localhost/index.html";
        setup.may_navigate = [](std::string_view) { return true; };
        std::thread worker;
        bool started = false;
        setup.on_load_finished = [&] {
            if (started) return;
            started = true;
            worker = std::thread([&] {
                body(platform::native_window());
                platform::post_to_main(platform::quit_main_loop);
            });
        };
        ASSERT_TRUE(platform::open_window(std::move(setup)));
        platform::post_after(std::chrono::seconds(200), [&] {
            if (!started) {
                ADD_FAILURE() << "the page never loaded";
                platform::quit_main_loop();
            }
        });
        platform::run_main_loop();
        if (worker.joinable()) worker.join();
        platform::destroy_window();
    }

private:
    Background xvfb_;
    std::optional<ScopedEnv> display_;
    ScopedEnv backend_{"GDK_BACKEND", "x11"};
    ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv scale_;
    ScopedEnv compositing_{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
    ScopedEnv no_a11y_{"NO_AT_BRIDGE", "1"};
    // CI runs as root inside a container, where WebKit's bubblewrap sandbox may not be allowed.
    ScopedEnv sandbox_{"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
                       geteuid() == 0 ? std::optional<std::string>("1") : std::nullopt};
    ScopedEnv config_{"XDG_CONFIG_HOME", std::nullopt};
};

struct WindowInfo {
    unsigned long id = 0;
    int width = 0;
    int height = 0;
};

// What xwininfo, an independent X client, says of the test window.
WindowInfo window_info() {
    auto run = run_command({"xwininfo", "-name", kTitle});
    WindowInfo info;
    for (const auto& line : text::split_lines(run.out)) {
        const std::string l = text::trim(line);
        if (l.starts_with("xwininfo: Window id:")) info.id = std::stoul(l.substr(21), nullptr, 16);
        if (l.starts_with("Width:")) info.width = std::stoi(l.substr(6));
        if (l.starts_with("Height:")) info.height = std::stoi(l.substr(7));
    }
    return info;
}

// The window's size once it has settled to `width` × `height` (resizing is asynchronous on X11),
// or the last size seen after a generous wait.
std::pair<int, int> settled_size(int width, int height) {
    WindowInfo info;
    for (int i = 0; i < 100; ++i) {
        info = window_info();
        if (info.width == width && info.height == height) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {info.width, info.height};
}

std::pair<int, int> png_size(const std::string& file) {
    auto run = run_command({"identify", "-format", "%w %h", file});
    auto parts = text::split_whitespace(run.out);
    if (run.exit_code != 0 || parts.size() != 2) return {-1, -1};
    return {std::stoi(parts[0]), std::stoi(parts[1])};
}

std::string pointer_position() {
    auto run = run_command({"xdotool", "getmouselocation"});
    auto parts = text::split_whitespace(run.out);
    return parts.size() >= 2 ? parts[0] + " " + parts[1] : run.out;
}

bridge::Answer call(const std::string& name, const Json& args, void* window) {
    bridge::CallContext ctx;
    ctx.window = window;
    return answer_of(bridge::Dispatcher(shell::command_table()), name, args, ctx);
}

TEST(DemoCaptureX11, EachPresetResizesPhotographsAndRestores) {
    TempHome home;
    X11Session session;
    session.run([&](void* window) {
        const WindowInfo before = window_info();
        ASSERT_EQ(before.width, kWidth);
        ASSERT_EQ(before.height, kHeight);
        struct Case {
            std::string preset;
            std::string label;
            int width;
            int height;
        };
        const Case cases[] = {
            {"ogp", "ogp", 1200, 630},         {"x-card", "x-card", 1200, 675},
            {"x-post", "x-post", 1080, 1080},  {"x-post-45", "x-post-45", 1080, 1350},
            {"story", "story", 1080, 1920},    {"app-store", "app-store", 1280, 800},
            {"X-POST", "custom", 1200, 675},   {"square", "custom", 1200, 675},
            {"current", "current", kWidth, kHeight},  // the window's own size, in physical pixels
        };
        for (const auto& c : cases) {
            // Through the command table, as the page calls it.
            auto answer = call("demo_screenshot", Json{{"preset", c.preset}}, window);
            ASSERT_TRUE(answer) << c.preset << ": " << answer.error();
            const std::string path = (*answer)["path"];
            EXPECT_EQ((*answer)["width"], c.width) << c.preset;
            EXPECT_EQ((*answer)["height"], c.height) << c.preset;
            const std::string folder = home.str() + "/Desktop/PocaVel-Marketing/";
            EXPECT_TRUE(path.starts_with(folder + "pocavel-" + c.label + "-")) << path;
            EXPECT_TRUE(path.ends_with(".png")) << path;
            EXPECT_EQ(demo::screenshot_name(c.label, 0).size(), path.size() - folder.size()) << path;
            // The picture is the window at the preset's size: it really was resized.
            EXPECT_EQ(png_size(path), std::make_pair(c.width, c.height)) << c.preset;
            EXPECT_EQ(settled_size(kWidth, kHeight), std::make_pair(kWidth, kHeight)) << "after " << c.preset;
        }
    });
}

// On a display at twice the density, a preset is a size in points and "current" answers pixels.
TEST(DemoCaptureX11, PresetsArePointsAndCurrentIsPixelsOnAScaledDisplay) {
    TempHome home;
    X11Session session(2);
    session.run([&](void* window) {
        ASSERT_EQ(settled_size(2 * kWidth, 2 * kHeight), std::make_pair(2 * kWidth, 2 * kHeight));
        auto current = call("demo_screenshot", Json{{"preset", "current"}}, window);
        ASSERT_TRUE(current) << current.error();
        EXPECT_EQ((*current)["width"], 2 * kWidth);
        EXPECT_EQ((*current)["height"], 2 * kHeight);
        EXPECT_EQ(png_size((*current)["path"]), std::make_pair(2 * kWidth, 2 * kHeight));

        auto ogp = call("demo_screenshot", Json{{"preset", "ogp"}}, window);
        ASSERT_TRUE(ogp) << ogp.error();
        EXPECT_EQ((*ogp)["width"], 1200);
        EXPECT_EQ((*ogp)["height"], 630);
        EXPECT_EQ(png_size((*ogp)["path"]), std::make_pair(2400, 1260));
        // Put back in pixels as it was measured, not doubled again.
        EXPECT_EQ(settled_size(2 * kWidth, 2 * kHeight), std::make_pair(2 * kWidth, 2 * kHeight));
    });
}

TEST(DemoCaptureX11, PointerAndSizeComeBackWhenTheCaptureProgramFails) {
    TempHome home;
    X11Session session;
    session.run([&](void* window) {
        auto capture = platform::capture_window(window);
        const unsigned long id = window_info().id;
        ASSERT_NE(id, 0u);
        auto own_id = demo::native_window_id(*capture);
        ASSERT_TRUE(own_id) << own_id.error();
        EXPECT_EQ(*own_id, std::to_string(id));

        const fs::path import_log = home.path() / "import.log";
        ScopedEnv log("FAKE_IMPORT_LOG", import_log.string());
        const fs::path empty_bin = home.path() / "empty-bin";
        fs::create_directories(empty_bin);
        struct Case {
            std::string search_path;  // where `import` is looked for
            std::string error_prefix;
        };
        const Case cases[] = {
            {pocavel::testing::fakes_bin() + ":" + getenv("PATH"), "screencapture がエラーを返したけん"},
            {empty_bin.string(), "screencapture 失敗: No such file or directory"},
        };
        for (const auto& c : cases) {
            ASSERT_EQ(run_command({"xdotool", "mousemove", "321", "123"}).exit_code, 0);
            Result<demo::ScreenshotResult> shot = fail(std::string());
            {
                ScopedEnv path("PATH", c.search_path);
                shot = demo::screenshot("story", *capture, places::process_call());
            }
            ASSERT_FALSE(shot) << c.search_path;
            EXPECT_EQ(shot.error(), c.error_prefix);
            EXPECT_EQ(pointer_position(), "x:321 y:123") << c.error_prefix;
            EXPECT_EQ(settled_size(kWidth, kHeight), std::make_pair(kWidth, kHeight)) << c.error_prefix;
        }
        // The failing program was asked for this window by its id, without a shell.
        auto logged = text::split_lines(read_file(import_log));
        ASSERT_GE(logged.size(), 4u);
        EXPECT_EQ(logged[0], "-silent");
        EXPECT_EQ(logged[1], "-window");
        EXPECT_EQ(logged[2], std::to_string(id));
        EXPECT_TRUE(logged[3].starts_with(home.str() + "/Desktop/PocaVel-Marketing/pocavel-story-")) << logged[3];
    });
}

TEST(DemoCaptureX11, OneRecordingAtATimeAndItsFilmIsTheWindow) {
    TempHome home;
    X11Session session;
    session.run([&](void* window) {
        auto first = call("demo_start_recording", Json::object(), window);
        ASSERT_TRUE(first) << first.error();
        const std::string film = *first;
        EXPECT_TRUE(film.starts_with(home.str() + "/Desktop/PocaVel-Marketing/pocavel-recording-")) << film;
        EXPECT_TRUE(film.ends_with(".mov")) << film;
        auto second = call("demo_start_recording", Json::object(), window);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "Recording is already active");

        // ffmpeg creates its file once it films; on a busy machine that can take a while.
        for (int i = 0; i < 300 && !fs::exists(film); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(film));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        auto stopped = call("demo_stop_recording", Json::object(), window);
        ASSERT_TRUE(stopped) << stopped.error();
        EXPECT_EQ(*stopped, nullptr);

        // The film is complete when stop answers: ffprobe reads a video of the window's size.
        auto probe = run_command({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "stream=codec_type,width,height:format=duration", "-of", "json", film});
        ASSERT_EQ(probe.exit_code, 0) << probe.err;
        Json info = Json::parse(probe.out);
        ASSERT_EQ(info["streams"].size(), 1u) << probe.out;
        EXPECT_EQ(info["streams"][0]["codec_type"], "video");
        EXPECT_EQ(info["streams"][0]["width"], kWidth);
        EXPECT_EQ(info["streams"][0]["height"], kHeight);
        // How much of the two seconds is filmed depends on how busy the machine is; some is.
        const double seconds = std::stod(info["format"]["duration"].get<std::string>());
        EXPECT_GT(seconds, 0.0) << probe.out;
        EXPECT_LT(seconds, 30.0) << probe.out;

        // Stopping again has nothing to stop; a new recording may start.
        EXPECT_TRUE(call("demo_stop_recording", Json::object(), window));
        auto again = call("demo_start_recording", Json::object(), window);
        ASSERT_TRUE(again) << again.error();
        EXPECT_TRUE(call("demo_stop_recording", Json::object(), window));
    });
}

}  // namespace
}  // namespace pocavel::testing
