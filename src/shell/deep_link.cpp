/*
 * Builds a desktop entry that declares the program as the handler of a URL scheme and installs it
 * in the user's XDG applications folder. register_url_scheme renders the text with
 * desktop_entry_text and compares it with the file on disk. Only when they differ does it write
 * the file atomically and ask xdg-mime to make the entry the scheme's default handler, so an
 * unchanged entry costs one read and starts no process.
 */
#include "shell/deep_link.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/path.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace pocavel::shell {

namespace {

std::string read_text(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Exec passes the executable through desktop_exec_argument, and "%u" lets the desktop append the
// opened link as one argument.
std::string desktop_entry_text(const std::string& executable, const std::string& scheme) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pocavel\n"
           "Comment=Pocavel - disk cleanup assistant\n"
           "Exec=" +
           text::desktop_exec_argument(executable) +
           " %u\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "MimeType=x-scheme-handler/" +
           scheme + ";\n";
}

Result<void> register_url_scheme(const std::string& executable, const std::string& scheme,
                                 const places::Homes& homes) {
    // A location is needed: either the XDG data folder or a home must be known.
    if (!homes.data && homes.home_or_empty().empty()) return fail("HOME not set");
    std::string folder = places::resolve({places::Base::xdg_data, "applications"}, homes);
    std::string file = folder + "/pocavel.desktop";
    std::string text = desktop_entry_text(executable, scheme);
    // An identical entry returns early, so repeated start-ups neither rewrite the file nor rerun
    // xdg-mime.
    if (path::exists(file) && read_text(file) == text) return {};

    std::error_code ec;
    // The error is ignored here; a folder that could not be made shows up as the write's failure.
    std::filesystem::create_directories(folder, ec);
    if (auto written = platform::write_atomically(file, text, 0644); !written) {
        return fail("cannot write " + file + ": " + written.error().text());
    }
    // Without xdg-utils the entry still declares the scheme; desktops that read MimeType pick it up.
    (void)process::start_detached("xdg-mime", {"default", "pocavel.desktop", "x-scheme-handler/" + scheme});
    return {};
}

}  // namespace pocavel::shell
