// The window module: the command line and browser mode never load the window's libraries, and a
// missing or stray module stops the desktop start with a plain error instead of a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "bridge/browser_process.hpp"
#include "support/fixture.hpp"

namespace pocavel::testing {
namespace {

// Any library of the window, the tray or the X11 capture, or of the toolkit's drawing stack.
const std::regex kWindowLibrary(R"((libgtk|libgdk|libwebkit|libjavascriptcore|appindicator|libX11|libxcb|libcairo|libpango|libatk|libharfbuzz)[^/\s]*\.so)");

std::vector<std::string> window_libraries_in(const std::string& text) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), kWindowLibrary), end; it != end; ++it) {
        found.push_back(it->str());
    }
    return found;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += item + " ";
    return out;
}

TEST(WindowModule, TheProgramLinksNoWindowLibrary) {
    auto elf = run_command({"readelf", "-d", pocavel_binary()});
    ASSERT_EQ(elf.exit_code, 0) << elf.err;
    ASSERT_NE(elf.out.find("(NEEDED)"), std::string::npos) << elf.out;
    EXPECT_EQ(joined(window_libraries_in(elf.out)), "");
    // The module itself is what links them.
    auto module = run_command({"readelf", "-d", fs::path(pocavel_binary()).parent_path() / "pocavel-window.so"});
    ASSERT_EQ(module.exit_code, 0) << module.err;
    EXPECT_NE(module.out.find("libgtk-3.so"), std::string::npos) << module.out;
    EXPECT_NE(module.out.find("libwebkit2gtk-4.1.so"), std::string::npos) << module.out;
}

// What the dynamic loader itself reports having loaded, for each way the command line starts.
TEST(WindowModule, CommandLineStartsLoadNoWindowLibrary) {
    TempHome home;
    ScopedEnv debug("LD_DEBUG", "libs");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"commands"}, {"call", "get_platform_info"}, {"scan", "--json"}}) {
        auto r = run_pocavel(args);
        EXPECT_EQ(r.exit_code, 0) << args[0] << "\n" << r.err.substr(0, 2000);
        ASSERT_NE(r.err.find("calling init:"), std::string::npos) << args[0];
        EXPECT_EQ(joined(window_libraries_in(r.err)), "") << args[0];
        EXPECT_EQ(r.err.find("pocavel-window.so"), std::string::npos) << args[0];
    }
}

TEST(WindowModule, BrowserModeMapsNoWindowLibrary) {
    TempHome home;
    BrowserProcess app(pocavel_binary());
    ASSERT_GT(app.port(), 0);
    std::ifstream maps("/proc/" + std::to_string(app.pid()) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    ASSERT_NE(text.str().find("libc.so"), std::string::npos);
    EXPECT_EQ(joined(window_libraries_in(text.str())), "");
    EXPECT_EQ(text.str().find("pocavel-window.so"), std::string::npos);
}

// The desktop start with the module beside the program, in the installed layout, missing or
// not belonging to the program. Without a display, a module that was found and opened gets as far
// as the display and fails there.
TEST(WindowModule, DesktopStartFindsTheModuleOrSaysWhyNot) {
    TempHome home;
    ScopedEnv no_x("DISPLAY", std::nullopt);
    ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
    TempDir root;
    const fs::path program = root.path() / "bin/pocavel";
    const fs::path beside = root.path() / "bin/pocavel-window.so";
    const fs::path installed = root.path() / installed_window_module_dir() / "pocavel-window.so";
    fs::create_directories(program.parent_path());
    fs::create_directories(installed.parent_path());
    fs::copy_file(pocavel_binary(), program);
    const std::string real_module = (fs::path(pocavel_binary()).parent_path() / "pocavel-window.so").string();

    struct Case {
        const char* what;
        fs::path at;         // where a module is put, empty for none
        std::string module;  // the file put there, "text" for a file that is no library
        int status;
        std::string error;
    };
    const std::string missing = "ウィンドウの部品が見つからんばい / The window module was not found: " + beside.string() +
                                " or " + installed.string();
    const std::string stray = "ウィンドウの部品がこのプログラムと合わんばい / The window module does not belong to this program (";
    for (const Case& c : {
             Case{"beside the program", beside, real_module, 101, "cannot open the display"},
             Case{"installed layout", installed, real_module, 101, "cannot open the display"},
             Case{"none", {}, "", 1, missing},
             Case{"not a library", beside, "text", 1, stray + beside.string() + "): "},
             Case{"another version", beside, stray_window_module("other_version"), 1,
                  stray + beside.string() + "): it is version 0.0.1, the program " POCAVEL_VERSION},
             Case{"an older interface", installed, stray_window_module("old_interface"), 1,
                  stray + installed.string() + "): it has no entry pocavel_window_module_v1"},
         }) {
        fs::remove(beside);
        fs::remove(installed);
        if (c.module == "text") {
            write_file(c.at, "not a library\n");
        } else if (!c.at.empty()) {
            fs::copy_file(c.module, c.at);
        }
        auto r = run_command({program.string()});
        EXPECT_EQ(r.exit_code, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << "\n" << r.err;
        // The command line never needs the module.
        auto version = run_command({program.string(), "--version"});
        EXPECT_EQ(version.exit_code, 0) << c.what;
        EXPECT_EQ(version.out, "pocavel " POCAVEL_VERSION "\n") << c.what;
    }
}

}  // namespace
}  // namespace pocavel::testing
