#include "system/auto_launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/path.hpp"
#include "platform/places.hpp"

namespace pocavel::system {

namespace {

Result<std::string> home_dir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return fail("HOME not set");
    return std::string(home);
}

std::string escape_xml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

Result<void> write_whole_file(const std::string& file, const std::string& text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(path::error_text(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(path::error_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail(path::error_text(errno));
    return {};
}

}  // namespace

std::string launch_agent_path(const std::string& home) {
    return platform::places::resolve(platform::places::current_layout().launch_agent, home);
}

std::string application_path(const std::string& executable) {
    std::filesystem::path p(executable);
    std::filesystem::path bundle = p;
    for (int i = 0; i < 3; ++i) {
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
           escape_xml(app_path) +
           "</string>\n"
           "    </array>\n"
           "    <key>RunAtLoad</key>\n"
           "    <true/>\n"
           "</dict>\n"
           "</plist>";
}

Result<bool> get_auto_launch() {
    auto home = home_dir();
    if (!home) return fail(home.error());
    return path::exists(launch_agent_path(*home));
}

Result<void> set_auto_launch(bool enabled) {
    auto home = home_dir();
    if (!home) return fail(home.error());
    std::string file = launch_agent_path(*home);
    if (!enabled) {
        if (path::exists(file) && ::unlink(file.c_str()) != 0) {
            return fail("Failed to remove plist: " + path::error_text(errno));
        }
        return {};
    }
    auto exe = path::executable_path();
    if (!exe) return fail("Cannot get executable path: " + exe.error());
    std::string text = launch_agent_text(application_path(*exe));
    // A failure here shows up as the write's own error just below.
    std::error_code ignored;
    std::filesystem::create_directories(path::parent(file), ignored);
    auto written = write_whole_file(file, text);
    if (!written) return fail("Failed to write plist: " + written.error());
    return {};
}

}  // namespace pocavel::system
