/*
 * Tests turning start at login on and off for both home layouts: the default layout writes a
 * launch agent plist under HOME/Library/LaunchAgents, and the xdg layout writes an autostart
 * desktop entry under the configuration folder. Library calls go through places::process_call(),
 * and the tests steer it only through environment variables (HOME, POCAVEL_HOME_LAYOUT,
 * XDG_CONFIG_HOME), so each test sets these with ScopedEnv or TempHome before it calls. The
 * command line is covered by running copies of the built binary from chosen folders, because the
 * program takes the application path from where its own file lives. Error messages are compared
 * word for word, system error text included.
 */
#include "system/auto_launch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/path.hpp"
#include "places/call.hpp"
#include "support/fixture.hpp"

namespace pocavel::testing {
namespace {

// Reads the launch agent file at its fixed name below the given home string, as the default layout
// writes it.
std::string plist_of(const std::string& home) { return read_file(home + "/Library/LaunchAgents/com.pocavel.app.plist"); }

// Runs a copy of the program from `exe` so its own path decides the application path.
CliRun run_copy(const fs::path& exe, const std::vector<std::string>& args) {
    // copy_file does not make parent folders, so they are created first; overwrite_existing lets a
    // later call replace an earlier copy at the same path.
    fs::create_directories(exe.parent_path());
    fs::copy_file(pocavel::testing::pocavel_binary(), exe, fs::copy_options::overwrite_existing);
    // argv[0] is the copy's own path, so the child sees itself at `exe`; run_command starts it
    // without a shell.
    std::vector<std::string> argv{exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
}

TEST(AutoLaunch, EnableDisableRoundTripAndFolderCreated) {
    TempHome home;
    // The test starts with no Library folder, to show that enabling creates LaunchAgents by
    // itself.
    ASSERT_FALSE(fs::exists(home.path() / "Library"));
    EXPECT_EQ(system::get_auto_launch(places::process_call()), false);
    ASSERT_TRUE(system::set_auto_launch(true, places::process_call()));
    EXPECT_EQ(system::get_auto_launch(places::process_call()), true);
    ASSERT_TRUE(system::set_auto_launch(true, places::process_call()));  // twice: still one file, rewritten
    ASSERT_TRUE(system::set_auto_launch(false, places::process_call()));
    EXPECT_EQ(system::get_auto_launch(places::process_call()), false);
    EXPECT_TRUE(system::set_auto_launch(false, places::process_call()));  // disabling again is fine
    // Disabling removes only the file; the LaunchAgents folder made by the first enable stays.
    EXPECT_TRUE(fs::is_directory(home.path() / "Library/LaunchAgents"));
}

TEST(AutoLaunch, FileIsTheFifteenLinesWithoutFinalLineFeed) {
    std::string text = system::launch_agent_text("/Applications/Pocavel.app");
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "    <key>Label</key>\n"
        "    <string>com.pocavel.app</string>\n"
        "    <key>ProgramArguments</key>\n"
        "    <array>\n"
        "        <string>/usr/bin/open</string>\n"
        "        <string>/Applications/Pocavel.app</string>\n"
        "    </array>\n"
        "    <key>RunAtLoad</key>\n"
        "    <true/>\n"
        "</dict>\n"
        "</plist>";
    EXPECT_EQ(text, expected);
    // Fifteen lines with no final line feed have exactly 14 separators; a trailing line feed would
    // make the count 15.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
}

TEST(AutoLaunch, EscapesAmpersandAngleBracketsAndQuotesButNotApostrophes) {
    // Trace: & becomes &amp;, < and > become &lt; and &gt;, the double quotes become &quot;, and
    // the apostrophe in it's is left alone. The match includes the closing tag and line feed, so
    // the whole string element is checked.
    std::string text = system::launch_agent_text("/A & B/<x> \"q\" it's.app");
    EXPECT_NE(text.find("<string>/A &amp; B/&lt;x&gt; &quot;q&quot; it's.app</string>\n"), std::string::npos);
}

TEST(AutoLaunch, ApplicationPathRule) {
    struct Case {
        const char* exe;
        const char* expected;
    };
    // In each case the bundle folder comes back only when the folder three levels above the
    // executable ends in .app. Otherwise the executable path is returned unchanged, as in the last
    // case, where three levels up is the root.
    for (const Case& c : {
             Case{"/Applications/Pocavel.app/Contents/MacOS/pocavel", "/Applications/Pocavel.app"},
             Case{"/opt/pocavel/bin/pocavel", "/opt/pocavel/bin/pocavel"},  // no .app three levels up
             Case{"/Contents/MacOS/pocavel", "/Contents/MacOS/pocavel"},    // only two parents
             Case{"/x.app/MacOS/pocavel", "/x.app/MacOS/pocavel"},
         }) {
        // Streaming c.exe names the failing case in the test output.
        EXPECT_EQ(system::application_path(c.exe), c.expected) << c.exe;
    }
}

TEST(AutoLaunch, RunFromBundleOrPlainExecutableThroughTheCommand) {
    TempHome home;
    TempDir apps;
    // The bundle name contains &, so this one run checks the bundle rule and the escaping in the
    // written file.
    fs::path bundled = apps.path() / "Pocavel & Co.app/Contents/MacOS/pocavel";
    auto r = run_copy(bundled, {"call", "set_auto_launch", R"({"enabled":true})"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // On success the command prints the JSON value null followed by a line feed.
    EXPECT_EQ(r.out, "null\n");
    // apps.str() is put in unescaped, so this line matches only while the temporary folder's path
    // has no characters that need escaping.
    std::string expected_line = "        <string>" + apps.str() + "/Pocavel &amp; Co.app</string>\n";
    EXPECT_NE(plist_of(home.str()).find(expected_line), std::string::npos) << plist_of(home.str());

    fs::path plain = apps.path() / "bin/pocavel";
    // The plain copy writes over the same plist. Outside a bundle, the executable path itself
    // becomes the program argument.
    r = run_copy(plain, {"call", "set_auto_launch", R"({"enabled":true})"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(plist_of(home.str()).find("<string>" + plain.string() + "</string>"), std::string::npos);

    // The built binary, run from its own place, reads back true from the file that the copy wrote.
    r = run_pocavel({"call", "get_auto_launch"});
    EXPECT_EQ(r.out, "true\n");
}

TEST(AutoLaunch, DanglingLinkCountsAsAbsent) {
    TempHome home;
    fs::create_directories(home.path() / "Library/LaunchAgents");
    // A link whose target does not exist stands where the plist would be.
    fs::create_symlink(home.path() / "missing", home.path() / "Library/LaunchAgents/com.pocavel.app.plist");
    EXPECT_EQ(system::get_auto_launch(places::process_call()), false);
    // Disabling still succeeds with only the dangling link present.
    EXPECT_TRUE(system::set_auto_launch(false, places::process_call()));
}

TEST(AutoLaunch, HomeNotSet) {
    ScopedEnv no_home("HOME", std::nullopt);
    // With HOME unset, reading, enabling and disabling all fail with the same message.
    EXPECT_EQ(system::get_auto_launch(places::process_call()).error(), "HOME not set");
    EXPECT_EQ(system::set_auto_launch(true, places::process_call()).error(), "HOME not set");
    EXPECT_EQ(system::set_auto_launch(false, places::process_call()).error(), "HOME not set");
}

TEST(AutoLaunch, WriteAndRemoveFailuresNameTheSystemError) {
    TempHome home;
    // LaunchAgents is a file: the folder cannot be made and the write reports it.
    write_file(home.path() / "Library/LaunchAgents", "not a folder");
    // A regular file holds the LaunchAgents name, so the folder cannot be created. The error is a
    // fixed prefix followed by the system error string.
    auto r = system::set_auto_launch(true, places::process_call());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to write plist: Not a directory");
    // The blocking file is removed so that the next enable can create the real folder.
    fs::remove(home.path() / "Library/LaunchAgents");

    // A folder the unprivileged user cannot change: enabling and disabling both fail.
    ASSERT_TRUE(system::set_auto_launch(true, places::process_call()));
    // The owner keeps full rights, while others may only list and enter. The user nobody can
    // therefore neither add nor delete entries, and as_nobody is needed because a root run would
    // be allowed everything.
    fs::permissions(home.path() / "Library/LaunchAgents", fs::perms::owner_all | fs::perms::others_read |
                                                             fs::perms::others_exec);
    // The plist itself is made read-only as well, for owner and others.
    fs::permissions(home.path() / "Library/LaunchAgents/com.pocavel.app.plist", fs::perms::owner_read |
                                                                                    fs::perms::others_read);
    // The command is the as_nobody prefix, then the binary, then the call name and its JSON
    // argument.
    auto argv = as_nobody();
    argv.insert(argv.end(), {pocavel::testing::pocavel_binary(), "call", "set_auto_launch", R"({"enabled":false})"});
    auto off = run_command(argv);
    // A failed call exits with 1 and prints only the error and a line feed on standard error.
    EXPECT_EQ(off.exit_code, 1);
    EXPECT_EQ(off.err, "Failed to remove plist: Permission denied\n");
    // Only the JSON argument changes, so the same prefix and binary are reused for the enable
    // attempt.
    argv.back() = R"({"enabled":true})";
    auto on = run_command(argv);
    EXPECT_EQ(on.exit_code, 1);
    EXPECT_EQ(on.err, "Failed to write plist: Permission denied\n");
    // The failed disable left the plist in place.
    EXPECT_TRUE(fs::exists(home.path() / "Library/LaunchAgents/com.pocavel.app.plist"));
}

}  // namespace
}  // namespace pocavel::testing

namespace pocavel::testing {
namespace {

// Whether desktop-file-validate accepts the entry, with what it said.
::testing::AssertionResult valid_desktop_entry(const fs::path& file) {
    auto r = run_command({"desktop-file-validate", file.string()});
    // The entry counts as valid only when the tool exits with 0 and prints nothing on either
    // stream, so a warning also fails it.
    if (r.exit_code == 0 && r.out.empty() && r.err.empty()) return ::testing::AssertionSuccess();
    // The failure message carries the exit code and both outputs, to show why the entry was
    // rejected.
    return ::testing::AssertionFailure() << "desktop-file-validate " << r.exit_code << ": " << r.out << r.err;
}

// Members are built in order. The layout is set before TempHome sets HOME, and XDG_CONFIG_HOME is
// unset after, so the entry falls to HOME/.config. Destruction runs in reverse, which restores
// each variable in the opposite order.
class XdgAutoLaunch : public ::testing::Test {
protected:
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "xdg"};
    TempHome home;
    ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    fs::path entry() const { return home.path() / ".config/autostart/pocavel.desktop"; }
};

TEST_F(XdgAutoLaunch, AnAutostartEntryIsWrittenAndRemoved) {
    EXPECT_EQ(system::get_auto_launch(places::process_call()), false);
    ASSERT_TRUE(system::set_auto_launch(true, places::process_call()));
    EXPECT_EQ(system::get_auto_launch(places::process_call()), true);
    // On this layout launch_agent_path names the autostart entry, not a plist.
    EXPECT_EQ(system::launch_agent_path(places::process_call().homes), entry().string());
    // The library runs inside this test process, so the entry must be built from this test
    // binary's own path.
    const std::string exe = path::executable_path().value();
    EXPECT_EQ(read_file(entry()), system::autostart_entry_text(exe));
    EXPECT_TRUE(valid_desktop_entry(entry()));
    ASSERT_TRUE(system::set_auto_launch(false, places::process_call()));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(system::get_auto_launch(places::process_call()), false);
    // Nothing of the default layout is created on the xdg layout.
    EXPECT_FALSE(fs::exists(home.path() / "Library"));

    // The configuration folder is read at every call.
    TempDir moved;
    // Setting XDG_CONFIG_HOME after the earlier calls moves where the next enable writes, and
    // nothing appears under .config.
    ScopedEnv moved_config("XDG_CONFIG_HOME", moved.str());
    ASSERT_TRUE(system::set_auto_launch(true, places::process_call()));
    EXPECT_TRUE(fs::is_regular_file(moved.path() / "autostart/pocavel.desktop"));
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(XdgAutoLaunch, ExecQuotesTheProgramAsTheDesktopEntryFormatSays) {
    struct Case {
        std::string exe;
        std::string exec;
    };
    // Expected Exec values, traced: the path goes in double quotes. $, double quote and backquote
    // get a backslash, and a backslash becomes four, since the format's string escape doubles
    // every backslash again. % is doubled to %%. A real tab is written as the two characters
    // backslash and t.
    const Case cases[] = {
        {"/opt/pocavel/bin/pocavel", R"(Exec="/opt/pocavel/bin/pocavel")"},
        {"/opt/My $App \"x\"/100%/`p`\\q/pocavel", R"(Exec="/opt/My \\$App \\"x\\"/100%%/\\`p\\`\\\\q/pocavel")"},
        {"/opt/tab\there/pocavel", R"(Exec="/opt/tab\there/pocavel")"},
    };
    TempDir out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        const std::string text = system::autostart_entry_text(c.exe);
        // The whole entry is compared, so field order, the fixed name and comment, and the final
        // line feed are all pinned.
        EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Pocavel\nComment=Pocavel - disk cleanup assistant\n" + c.exec +
                            "\nX-GNOME-Autostart-enabled=true\n");
        // Each case's text goes to the same file, so every validator run checks only that case.
        write_file(out.path() / "pocavel.desktop", text);
        EXPECT_TRUE(valid_desktop_entry(out.path() / "pocavel.desktop"));
    }

    // Through the command, from a program file whose path needs quoting.
    TempDir apps;
    // The folder name holds $1, which must be escaped in the Exec line that the copy writes.
    fs::path exe = apps.path() / "Pocavel $1/pocavel";
    auto r = run_copy(exe, {"call", "set_auto_launch", R"({"enabled":true})"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The entry written by the copied binary equals the text built from the copy's own path.
    EXPECT_EQ(read_file(entry()), system::autostart_entry_text(exe.string()));
    EXPECT_TRUE(valid_desktop_entry(entry()));
}

}  // namespace
}  // namespace pocavel::testing
