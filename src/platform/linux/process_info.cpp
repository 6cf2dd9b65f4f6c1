/*
 * Reads process facts from /proc: this process's resident memory, the processes owned by this user
 * with their executables, and running Flatpak instances whose recorded pid is a live process of
 * this user. A process counts as owned when the uid of its /proc entry equals getuid.
 * own_processes and own_process_runs find /proc through system_path.
 */
#include "platform/process_info.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "core/env.hpp"
#include "core/path.hpp"
#include "core/system_root.hpp"
#include "core/text.hpp"

namespace pocavel::platform {

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value follows the six-character prefix; stol skips the padding and stops at the
        // unit, so "VmRSS:   2048 kB" gives 2048. Without such a line the result is -1.
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

namespace {

std::optional<long> as_pid(std::string_view digits) {
    // Rejects non-numeric /proc names such as "self"; nine digits at most keeps the value within
    // even a 32-bit long. A value of zero is rejected too.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    long pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? std::optional<long>(pid) : std::nullopt;
}

bool owned_by_me(const std::string& proc_entry) {
    struct stat st {};
    // False also when the entry has vanished, as it does when the process has just exited.
    return ::stat(proc_entry.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

}  // namespace

std::optional<std::string> link_target(const std::string& path) {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    // A length that fills the whole buffer may be a truncated target, so it is refused like an
    // error.
    if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::vector<OwnProcess> own_processes() {
    std::vector<OwnProcess> found;
    const std::string proc = system_path("/proc");
    auto names = path::list_dir(proc);
    if (!names) return found;
    for (const auto& name : *names) {
        auto pid = as_pid(name);
        if (!pid) continue;
        const std::string entry = path::join(proc, name);
        if (!owned_by_me(entry)) continue;
        auto exe = link_target(path::join(entry, "exe"));
        // Entries with no readable exe link, such as kernel threads, are skipped.
        if (!exe) continue;
        constexpr std::string_view kDeleted = " (deleted)";
        // The kernel appends this suffix when the executable was removed or replaced; stripping it
        // leaves the path as installed.
        if (exe->ends_with(kDeleted)) exe->resize(exe->size() - kDeleted.size());
        found.push_back({*pid, std::move(*exe)});
    }
    return found;
}

bool own_process_runs(long pid) {
    return pid > 0 && owned_by_me(path::join(system_path("/proc"), std::to_string(pid)));
}

std::vector<std::string> running_flatpak_apps() {
    std::vector<std::string> apps;
    auto runtime = env::raw("XDG_RUNTIME_DIR");
    // A relative or unset runtime folder yields no apps.
    if (!runtime || !runtime->starts_with('/')) return apps;
    const std::string instances = path::join(*runtime, ".flatpak");
    auto names = path::list_dir(instances);
    if (!names) return apps;
    for (const auto& name : *names) {
        const std::string dir = path::join(instances, name);
        std::ifstream pid_file(path::join(dir, "pid"));
        std::string pid_text;
        std::getline(pid_file, pid_text);
        auto pid = as_pid(text::trim(pid_text));
        if (!pid || !own_process_runs(*pid)) continue;
        // The instance's keyfile: the first `name=` in the [Application] group is the id.
        std::ifstream info(path::join(dir, "info"));
        std::string line;
        bool in_application = false;
        while (std::getline(info, line)) {
            // Any group header resets the state, so a name= line counts only inside [Application].
            if (line.starts_with('[')) {
                in_application = line == "[Application]";
            } else if (in_application && line.starts_with("name=")) {
                apps.push_back(line.substr(5));
                break;
            }
        }
    }
    return apps;
}

}  // namespace pocavel::platform
