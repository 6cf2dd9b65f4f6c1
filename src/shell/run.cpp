#include "shell/run.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"
#include "bridge/browser_mode.hpp"
#include "bridge/cli.hpp"
#include "bridge/dispatcher.hpp"
#include "core/text.hpp"
#include "platform/restart.hpp"
#include "shell/assets.hpp"
#include "shell/desktop.hpp"

namespace pocavel::shell {

namespace {

int usage() {
    std::cerr << "usage: pocavel [call NAME [JSON] | commands | --browser [--port N]]\n";
    return 2;
}

std::string read_bytes(const char* file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int desktop() {
    DesktopOptions options;
    options.tray_png = tray_png();
    // Tests swap the tray picture to show that a damaged one stops start-up.
    std::string swapped;
    if (const char* file = std::getenv("POCAVEL_TEST_TRAY_PNG"); file != nullptr && *file != '\0') {
        swapped = read_bytes(file);
        options.tray_png = {reinterpret_cast<const unsigned char*>(swapped.data()), swapped.size()};
    }
    if (const char* file = std::getenv("POCAVEL_TEST_SELF_CHECK"); file != nullptr && *file != '\0') {
        options.self_check_file = file;
    }
    return run_desktop(options);
}

}  // namespace

int run(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "call") == 0) return bridge::call_main(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "commands") == 0) {
        std::cout << bridge::describe_commands();
        return 0;
    }
    platform::remember_command_line(argc, argv);
    // The desktop starts the program with a pocavel: link when one is opened; the link itself is
    // not acted on, the app simply comes up.
    if (argc == 1 || (argc == 2 && std::string_view(argv[1]).starts_with("pocavel:"))) return desktop();
    if (std::strcmp(argv[1], "--browser") == 0) {
        unsigned long long port = 0;
        if (argc == 2) return bridge::run_browser(0);
        if (argc == 4 && std::strcmp(argv[2], "--port") == 0 && text::parse_u64(argv[3], port) && port <= 65535) {
            return bridge::run_browser(static_cast<int>(port));
        }
    }
    return usage();
}

}  // namespace pocavel::shell
