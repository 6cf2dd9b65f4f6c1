#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pocavel::platform {

// The process's resident memory in KiB; -1 when the system does not say.
long resident_kib();

// A process of this user and the program file it runs.
struct OwnProcess {
    long pid = 0;
    std::string exe;  // as the system names it; " (deleted)" is removed
};

// Every process of this user whose program file the system names, read once from /proc (below
// POCAVEL_SYSTEM_ROOT). Processes of other users, and those that end meanwhile, are left out.
std::vector<OwnProcess> own_processes();

// Whether a process with this id runs now as this user.
bool own_process_runs(long pid);

// Where the link `path` points, without following it; nothing when it is not a link.
std::optional<std::string> link_target(const std::string& path);

// The application ids of the Flatpak instances that run now: $XDG_RUNTIME_DIR/.flatpak/*/info
// names the id and the instance's `pid` file a process of this user that still runs.
std::vector<std::string> running_flatpak_apps();

}  // namespace pocavel::platform
