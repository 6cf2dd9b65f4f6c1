/*
 * Reads and writes the launch-at-login setting, which is simply whether one per-user file exists.
 * get_auto_launch and set_auto_launch both resolve the home folders through login_homes and then
 * find the file with launch_agent_path. Enabling writes either a plist that opens the enclosing
 * .app bundle or an autostart desktop entry; the layout's login_entry chooses which. Disabling
 * deletes the file.
 */
#include "system/auto_launch.hpp"

#include <filesystem>

#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "places/places.hpp"

namespace pocavel::system {

namespace {

// The call's folders, or HOME's bytes as they are where they are not text: the launch agent is a
// file below it, whatever its encoding.
Result<places::Homes> login_homes(const places::Call& call) {
    // A home the call has already resolved is reused. Otherwise HOME is read as raw bytes, so a
    // home whose name is not valid UTF-8 still leads to the right file.
    if (call.home()) return call.homes;
    auto home = call.services->environment->raw("HOME");
    if (!home) return fail("HOME not set");
    return places::homes_at(std::move(*home), call.layout());
}

}  // namespace

std::string launch_agent_path(const places::Homes& homes) { return places::resolve(homes.layout->launch_agent, homes); }

std::string application_path(const std::string& executable) {
    std::filesystem::path p(executable);
    std::filesystem::path bundle = p;
    // Three steps up from the executable inside a bundle reach the bundle. For example,
    // /Applications/Foo.app/Contents/MacOS/foo gives /Applications/Foo.app.
    for (int i = 0; i < 3; ++i) {
        // Gives up when the parents run out before three steps. A bare name such as "pocavel" has
        // no parent, and "/" is its own parent, so both come back unchanged.
        if (!bundle.has_parent_path() || bundle.parent_path() == bundle) return executable;
        bundle = bundle.parent_path();
    }
    std::string b = bundle.string();
    return b.ends_with(".app") ? b : executable;
}

std::string launch_agent_text(const std::string& app_path) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "    <key>Label</key>\n"
           "    <string>com.pocavel.app</string>\n"
           "    <key>ProgramArguments</key>\n"
           "    <array>\n"
           "        <string>/usr/bin/open</string>\n"
           "        <string>" +
           text::escape_markup(app_path) +
           "</string>\n"
           "    </array>\n"
           "    <key>RunAtLoad</key>\n"
           "    <true/>\n"
           "</dict>\n"
           "</plist>";
}

std::string autostart_entry_text(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pocavel\n"
           "Comment=Pocavel - disk cleanup assistant\n"
           "Exec=" +
           text::desktop_exec_argument(executable) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> get_auto_launch(const places::Call& call) {
    auto homes = login_homes(call);
    if (!homes) return fail(homes.error());
    // A missing file reads as disabled; the file's contents are not checked.
    return path::exists(launch_agent_path(*homes));
}

Result<void> set_auto_launch(bool enabled, const places::Call& call) {
    auto homes = login_homes(call);
    if (!homes) return fail(homes.error());
    std::string file = launch_agent_path(*homes);
    // kind only names the file in error messages.
    const bool desktop_entry = call.layout().login_entry == places::LoginEntry::desktop_entry;
    const std::string kind = desktop_entry ? "autostart entry" : "plist";
    if (!enabled) {
        // Disabling when no file exists succeeds without touching anything, so repeated calls do
        // not fail.
        if (!path::exists(file)) return {};
        if (auto removed = platform::remove_file(file); !removed) {
            return fail("Failed to remove " + kind + ": " + path::error_text(removed.error()));
        }
        return {};
    }
    auto exe = path::executable_path();
    if (!exe) return fail("Cannot get executable path: " + exe.error());
    // The desktop entry runs the executable directly. The plist opens the bundle through
    // /usr/bin/open, or the executable itself when it is outside a bundle.
    std::string text = desktop_entry ? autostart_entry_text(*exe) : launch_agent_text(application_path(*exe));
    // A failure here shows up as the write's own error just below.
    std::error_code ignored;
    std::filesystem::create_directories(path::parent(file), ignored);
    auto written = platform::write_file(file, text);
    if (!written) return fail("Failed to write " + kind + ": " + written.error());
    return {};
}

}  // namespace pocavel::system
