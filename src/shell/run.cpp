#include "shell/run.hpp"

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/cli.hpp"
#include "cli/cli.hpp"
#include "cli/completions.hpp"
#include "bridge/dispatcher.hpp"
#include "core/text.hpp"
#include "platform/restart.hpp"
#include "platform/services.hpp"
#include "shell/assets.hpp"
#include "shell/browser_start.hpp"
#include "shell/commands.hpp"
#include "shell/desktop.hpp"
#include "shell/self_check.hpp"

namespace pocavel::shell {

namespace {

int usage() {
    std::cerr << "usage: pocavel [call NAME [JSON] | commands | --browser [--port N]]\n"
                 "       pocavel scan | clean | undo | history | --version (see pocavel --help)\n";
    return 2;
}

std::string read_bytes(const char* file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A test hook from the environment: its value when set and not empty.
std::optional<std::string> test_setting(const char* name) {
    auto value = platform::process_environment().var(name);
    if (!value || value->empty()) return std::nullopt;
    return *value;
}

int desktop() {
    DesktopOptions options;
    options.tray_png = tray_png();
    // Tests swap the tray picture to show that a damaged one stops start-up.
    std::string swapped;
    if (auto file = test_setting("POCAVEL_TEST_TRAY_PNG")) {
        swapped = read_bytes(file->c_str());
        options.tray_png = {reinterpret_cast<const unsigned char*>(swapped.data()), swapped.size()};
    }
    std::unique_ptr<DesktopProbe> check;
    if (auto file = test_setting("POCAVEL_TEST_SELF_CHECK")) {
        check = make_self_check(*file);
        options.probe = check.get();
    }
    return run_desktop(options);
}

}  // namespace

int run(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "call") == 0) return bridge::call_main(argc, argv, command_table());
    if (auto status = cli::run(argc, argv)) return *status;
    // The package's shell completions are written by the program itself from its tables.
    if (argc == 3 && std::strcmp(argv[1], "--completions") == 0) {
        std::vector<std::string_view> names;
        for (const auto& command : command_table()) names.push_back(command.name);
        auto script = cli::completion_script(argv[2], names);
        if (!script) return usage();
        std::cout << *script;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "commands") == 0) {
        std::cout << bridge::describe_commands(command_table());
        return 0;
    }
    platform::remember_command_line(argc, argv);
    // The desktop starts the program with a pocavel: link when one is opened; the link itself is
    // not acted on, the app simply comes up.
    if (argc == 1 || (argc == 2 && std::string_view(argv[1]).starts_with("pocavel:"))) return desktop();
    if (std::strcmp(argv[1], "--browser") == 0) {
        unsigned long long port = 0;
        if (argc == 2) return run_browser(0);
        if (argc == 4 && std::strcmp(argv[2], "--port") == 0 && text::parse_u64(argv[3], port) && port <= 65535) {
            return run_browser(static_cast<int>(port));
        }
    }
    return usage();
}

}  // namespace pocavel::shell
