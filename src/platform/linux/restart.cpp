#include "platform/restart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/path.hpp"

namespace pocavel::platform {

namespace {
// Never destroyed: a restart may be asked for while the process is already exiting.
std::vector<std::string>& saved_arguments() {
    static auto* args = new std::vector<std::string>();
    return *args;
}
}  // namespace

void remember_command_line(int argc, char** argv) { saved_arguments().assign(argv, argv + argc); }

void restart_process() {
    auto exe = path::executable_path();
    if (!exe) return;
    std::vector<std::string> args = saved_arguments();
    if (args.empty()) args.push_back(*exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Sockets, the display connection and the like must not leak into the new start.
    if (auto fds = path::list_dir("/proc/self/fd")) {
        for (const auto& name : *fds) {
            int fd = std::atoi(name.c_str());
            if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::execv(exe->c_str(), argv.data());
}

}  // namespace pocavel::platform
