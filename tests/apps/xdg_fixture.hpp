#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/fixture.hpp"

namespace pocavel::testing {

// A freedesktop.org system in a temporary folder: the xdg home layout, a fixture HOME with the
// base folders at their defaults, and a system tree (dpkg's database, Flatpak, Snap, /usr) that the
// code sees through POCAVEL_SYSTEM_ROOT. Program lookups go through PATH's folders below that root.
class XdgSystem {
public:
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "xdg"};
    TempXdgHome home;
    TempDir root_dir;
    ScopedEnv root{"POCAVEL_SYSTEM_ROOT", root_dir.str()};
    ScopedEnv data_dirs{"XDG_DATA_DIRS", std::nullopt};
    ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"};
    ScopedEnv path{"PATH", "/usr/local/bin:/usr/bin:/bin"};

    fs::path sys(const std::string& absolute) const { return root_dir.path() / absolute.substr(1); }
    fs::path user(const std::string& relative) const { return home.path() / relative; }

    // A desktop entry with the usual keys first and `extra` lines after them.
    static std::string entry(const std::string& name, const std::string& exec, const std::string& extra = "") {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
    }
    void system_entry(const std::string& id, const std::string& text) const {
        write_file(sys("/usr/share/applications/" + id), text);
    }
    void user_entry(const std::string& id, const std::string& text) const {
        write_file(user(".local/share/applications/" + id), text);
    }

    // An executable program file of `size` bytes.
    static void program(const fs::path& file, std::size_t size = 100) {
        write_sized(file, size);
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }

    // An installed Debian package owning `files` (paths as the system names them, each made with
    // `file_size` bytes; a name ending in "/" is a folder) and the status paragraph that lists it.
    void package(const std::string& name, const std::vector<std::string>& files, std::size_t file_size = 10000,
                 const std::string& priority = "optional", const std::string& status = "install ok installed") {
        std::string list = "/.\n";
        for (const auto& f : files) {
            if (f.ends_with('/')) {
                fs::create_directories(sys(f));
            } else if (!fs::exists(sys(f))) {
                write_sized(sys(f), file_size);
            }
            list += (f.ends_with('/') ? f.substr(0, f.size() - 1) : f) + "\n";
        }
        write_file(sys("/var/lib/dpkg/info/" + name + ":amd64.list"), list);
        status_ += "Package: " + name + "\nStatus: " + status + "\nPriority: " + priority +
                   "\nArchitecture: amd64\nVersion: 1.0\nDescription: " + name + "\n two lines\n\n";
        write_file(sys("/var/lib/dpkg/status"), status_);
    }

    // A Flatpak application in the system's installation (or the user's), with its exported entry.
    fs::path flatpak(const std::string& id, const std::string& name, bool user_install = false, std::size_t size = 30000) const {
        fs::path installation = user_install ? user(".local/share/flatpak") : sys("/var/lib/flatpak");
        fs::path app = installation / "app" / id;
        write_sized(app / "x86_64/stable/active/files/bin/tool", size);
        fs::create_directory_symlink("x86_64/stable", app / "current");
        write_file(installation / "exports/share/applications" / (id + ".desktop"),
                   entry(name, "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=tool " + id + " %U",
                         "X-Flatpak=" + id + "\n"));
        return app;
    }

    // A snap mounted at /snap/NAME, with its kept revisions and its entry.
    void snap(const std::string& name, const std::vector<int>& revisions, std::size_t size = 40000) const {
        fs::create_directories(sys("/snap/" + name + "/current"));
        for (int r : revisions) write_sized(sys("/var/lib/snapd/snaps/" + name + "_" + std::to_string(r) + ".snap"), size);
        write_file(sys("/var/lib/snapd/desktop/applications/" + name + "_" + name + ".desktop"),
                   entry(name, "env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/" + name + "_" + name +
                                   ".desktop /snap/bin/" + name + " %U",
                         "X-SnapInstanceName=" + name + "\n"));
    }

    // The access time of a file, leaving its modification time alone.
    static void accessed(const fs::path& file, std::time_t at) {
        struct timespec times[2] = {{at, 0}, {0, UTIME_OMIT}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }

private:
    std::string status_;
};

}  // namespace pocavel::testing
