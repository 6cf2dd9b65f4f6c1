// The real window under Xvfb: the page loads from the embedded assets, the bridge answers and
// rejects, events arrive, the policy holds, the tray exists and a screenshot is not blank.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/json.hpp"
#include "core/text.hpp"
#include "support/fixture.hpp"

namespace pocavel::testing {
namespace {

// Starts the app under Xvfb with its self-check, waits for the result, then ends it `how`
// ("close" the window, or "quit" from the tray). Returns what the app saw; the exit status is in
// OUT/exit.
Json run_desktop_session(const TempDir& out, const std::string& how) {
    TempHome home;
    ScopedEnv check("POCAVEL_TEST_SELF_CHECK", (out.path() / "result.json").string());
    ScopedEnv compositing("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    ScopedEnv no_a11y("NO_AT_BRIDGE", "1");
    // CI runs as root inside a container, where WebKit's bubblewrap sandbox may not be allowed.
    ScopedEnv sandbox("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", geteuid() == 0 ? std::optional<std::string>("1")
                                                                                 : std::nullopt);
    auto run = run_command({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--",
                            (fs::path(pocavel::testing::fakes_bin()).parent_path().parent_path() / "shell/desktop_session.sh").string(), pocavel::testing::pocavel_binary(),
                            out.str(), how});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(out.path() / "result.json")) << run.err;
    if (!fs::exists(out.path() / "result.json")) return nullptr;
    return Json::parse(read_file(out.path() / "result.json"));
}

TEST(DesktopSmoke, TrayShowThenQuitEndsWithStatusZero) {
    TempDir out;
    Json r = run_desktop_session(out, "quit");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["tray"]["exists"], true);
    EXPECT_EQ(text::trim(read_file(out.path() / "exit")), "0");
}

TEST(DesktopSmoke, WindowPageBridgeEventsPolicyTrayAndScreenshot) {
    TempDir out;
    Json r = run_desktop_session(out, "close");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(text::trim(read_file(out.path() / "exit")), "0");  // closing the last window ends it

    const Json& page = r["page"];
    ASSERT_TRUE(page.is_object()) << r.dump(2);

    const Json& w = r["window"];
    EXPECT_EQ(w["label"], "main");
    EXPECT_EQ(w["title"], "Pocavel");
    EXPECT_EQ(w["width"], 600);
    EXPECT_EQ(w["height"], 850);
    EXPECT_EQ(w["visible"], true);

    EXPECT_EQ(page["href"], "pocavel-app://localhost/index.html");
    EXPECT_EQ(page["hasRoot"], true);
    EXPECT_EQ(page["localStorage"], "1");

    EXPECT_EQ(page["version"], Json({{"ok", POCAVEL_VERSION}}));
    EXPECT_EQ(page["unknown"], Json({{"err", "unknown command `no_such_command`"}}));
    EXPECT_EQ(page["autoLaunch"], Json({{"ok", false}}));
    EXPECT_EQ(page["badArgs"], Json({{"err", "invalid args `enabled` for command `set_auto_launch`: expected a boolean"}}));
    // Malformed messages sent straight to the channel: each answered with a rejection.
    ASSERT_EQ(page["malformed"].size(), 6u);
    for (const auto& m : page["malformed"]) {
        Json envelope = Json::parse(m["ok"].get<std::string>());
        EXPECT_TRUE(envelope.contains("err")) << m;
    }
    EXPECT_EQ(page["thousand"], Json({{"answered", 1000}, {"fulfilled", 667}, {"rejected", 333}}));
    EXPECT_TRUE(page["disk"]["ok"].contains("total_bytes")) << page["disk"];
    EXPECT_EQ(page["event"], Json({{"from", "native"}}));

    EXPECT_EQ(page["policy"]["inlineScriptRan"], false);
    EXPECT_EQ(page["policy"]["evalRan"], false);
    EXPECT_EQ(page["policy"]["inlineStyleWidth"], "37px");
    EXPECT_GE(page["policy"]["violations"].size(), 2u);
    EXPECT_EQ(page["missingStatus"], 404);
    EXPECT_EQ(page["indexType"], "text/html; charset=utf-8");
    EXPECT_TRUE(text::starts_with(page["indexPolicy"].get<std::string>(), "default-src 'self'; script-src 'self';"));

    EXPECT_EQ(page["windowOpen"], true);
    EXPECT_EQ(page["afterNavigation"], "pocavel-app://localhost/index.html");
    EXPECT_EQ(w["uriAfterForeignLoad"], "pocavel-app://localhost/index.html");

    EXPECT_EQ(r["tray"]["exists"], true);
    EXPECT_EQ(r["tray"]["title"], "Pocavel");
    EXPECT_EQ(r["tray"]["items"], Json({"Pocavel を開く", "-", "終了"}));

    // The window's part of the screen, kept beside the build for people to look at.
    fs::path artifacts = fs::path(pocavel::testing::pocavel_binary()).parent_path() / "artifacts";
    fs::create_directories(artifacts);
    std::string geometry = std::to_string(w["width"].get<int>()) + "x" + std::to_string(w["height"].get<int>()) +
                           "+" + std::to_string(w["x"].get<int>()) + "+" + std::to_string(w["y"].get<int>());
    std::string shot = (artifacts / "desktop-window.png").string();
    auto crop = run_command({"convert", (out.path() / "screen.png").string(), "-crop", geometry, "+repage", shot});
    ASSERT_EQ(crop.exit_code, 0);
    auto stats = run_command({"convert", shot, "-format", "%[fx:standard_deviation] %k", "info:"});
    auto parts = text::split_whitespace(stats.out);
    ASSERT_EQ(parts.size(), 2u) << stats.out;
    EXPECT_GT(std::stod(parts[0]), 0.02) << "blank screenshot " << shot;
    EXPECT_GT(std::stoi(parts[1]), 50) << "too few colours in " << shot;
}

}  // namespace
}  // namespace pocavel::testing
