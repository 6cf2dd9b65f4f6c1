// Presets, file names and the output folder of the capture tools, and the capture commands where
// there is no window to capture.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/text.hpp"
#include "demo/capture.hpp"
#include "demo/output.hpp"
#include "places/call.hpp"
#include "support/fake_services.hpp"
#include "support/fixture.hpp"

namespace pocavel::testing {
namespace {

TEST(DemoOutput, PresetTableComparedExactly) {
    struct Case {
        std::string name;
        std::string label;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    };
    const Case cases[] = {
        {"ogp", "ogp", {{1200, 630}}},
        {"x-card", "x-card", {{1200, 675}}},
        {"x-post", "x-post", {{1080, 1080}}},
        {"x-post-45", "x-post-45", {{1080, 1350}}},
        {"story", "story", {{1080, 1920}}},
        {"app-store", "app-store", {{1280, 800}}},
        {"current", "current", std::nullopt},
        // Capitals, near misses and anything else are the custom size.
        {"X-POST", "custom", {{1200, 675}}},
        {"Current", "custom", {{1200, 675}}},
        {"square", "custom", {{1200, 675}}},
        {"x-post ", "custom", {{1200, 675}}},
        {"", "custom", {{1200, 675}}},
    };
    for (const auto& c : cases) {
        demo::Preset p = demo::preset_for(c.name);
        EXPECT_EQ(p.label, c.label) << c.name;
        ASSERT_EQ(p.size.has_value(), c.size.has_value()) << c.name;
        if (c.size) {
            EXPECT_EQ(p.size->width, c.size->first) << c.name;
            EXPECT_EQ(p.size->height, c.size->second) << c.name;
        }
    }
}

TEST(DemoOutput, FileNamesUseTheLocalTime) {
    ScopedEnv tz("TZ", "Asia/Tokyo");
    // 2024-01-02 03:04:05 UTC is 12:04:05 in Tokyo.
    const std::time_t t = 1704164645;
    EXPECT_EQ(demo::timestamp(t), "20240102-120405");
    EXPECT_EQ(demo::screenshot_name("x-post", t), "pocavel-x-post-20240102-120405.png");
    EXPECT_EQ(demo::recording_name(t), "pocavel-recording-20240102-120405.mov");
}

// The Desktop folder is the one `xdg-user-dir DESKTOP` reports, read by a real client of the file.
TEST(DemoOutput, OutputFolderIsOnTheDesktopXdgUserDirReports) {
    TempHome home;
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    const std::string user_dirs = (home.path() / ".config/user-dirs.dirs").string();
    const std::string cases[] = {
        "",  // no file at all
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Old\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n",
        "XDG_DESKTOP_DIR=\"" + home.str() + "/Desk top\"\n",
    };
    for (const auto& text : cases) {
        fs::remove(user_dirs);
        if (!text.empty()) write_file(user_dirs, text);
        auto reported = run_command({"xdg-user-dir", "DESKTOP"});
        ASSERT_EQ(reported.exit_code, 0);
        auto folder = demo::output_folder(places::process_call().homes);
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(*folder, text::trim(reported.out) + "/PocaVel-Marketing") << text;
    }
    // A folder pointed at HOME is how the file disables it; the pictures still go to ~/Desktop.
    write_file(user_dirs, "XDG_DESKTOP_DIR=\"$HOME/\"\n");
    EXPECT_EQ(demo::output_folder(places::process_call().homes), home.str() + "/Desktop/PocaVel-Marketing");
}

TEST(DemoOutput, FolderFailures) {
    {
        TempHome home;
        write_file(home.path() / "Desktop", "a file where the folder should be");
        auto made = demo::make_output_folder(places::process_call().homes);
        ASSERT_FALSE(made);
        EXPECT_TRUE(made.error().starts_with("ディレクトリ作成失敗: ")) << made.error();
        // Opening the folder goes on without it.
        RecordingOpener opener;
        EXPECT_TRUE(demo::open_output_folder(places::call_in(services_with(nullptr, &opener))));
        EXPECT_EQ(opener.opened, std::vector<std::string>{"folder " + home.str() + "/Desktop/PocaVel-Marketing"});
        opener.failure = "no file manager";
        auto refused = demo::open_output_folder(places::call_in(services_with(nullptr, &opener)));
        EXPECT_EQ(refused.error(), "フォルダを開けなかった: no file manager");
    }
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(demo::make_output_folder(places::process_call().homes).error(), "environment variable not found");
    EXPECT_EQ(demo::open_output_folder(places::process_call()).error(), "environment variable not found");
    auto window = platform::capture_window(nullptr);
    EXPECT_EQ(demo::screenshot("x-post", *window, places::process_call()).error(), "environment variable not found");
    EXPECT_EQ(demo::start_recording(*window, places::process_call()).error(), "environment variable not found");
}

// The command line (like browser mode) has no window: capture says so, stop and open still work.
TEST(DemoOutput, CommandsWithoutAWindow) {
    TempHome home;
    FakeToolsOnPath fakes;
    ScopedEnv log("FAKE_XDG_OPEN_LOG", (home.path() / "xdg-open.log").string());
    for (auto [name, args] : {std::pair{"demo_screenshot", R"({"preset":"x-post"})"}, {"demo_start_recording", "{}"}}) {
        auto run = run_pocavel({"call", name, args});
        EXPECT_EQ(run.exit_code, 1) << name;
        EXPECT_EQ(run.err, "capture works only in the desktop window\n") << name;
    }
    // The folder exists by then: both commands make it before they look for the window.
    EXPECT_TRUE(fs::is_directory(home.path() / "Desktop/PocaVel-Marketing"));
    auto stop = run_pocavel({"call", "demo_stop_recording"});
    EXPECT_EQ(stop.exit_code, 0) << stop.err;
    EXPECT_EQ(stop.out, "null\n");
    auto open = run_pocavel({"call", "demo_open_output_folder"});
    EXPECT_EQ(open.exit_code, 0) << open.err;
    // xdg-open runs on after the command has answered.
    const fs::path opened = home.path() / "xdg-open.log";
    for (int i = 0; i < 100 && (!fs::exists(opened) || !read_file(opened).ends_with("\n\n")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(read_file(opened), home.str() + "/Desktop/PocaVel-Marketing\n\n");

    auto listed = run_pocavel({"commands"});
    for (const char* line : {"demo_screenshot async preset:string\n", "demo_start_recording async\n",
                             "demo_stop_recording main\n", "demo_open_output_folder main\n"}) {
        EXPECT_NE(listed.out.find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace pocavel::testing
