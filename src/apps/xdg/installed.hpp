#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "places/call.hpp"

// The applications installed on a freedesktop.org system, found from their desktop entries and
// from where each kind of installation keeps them: Debian packages (dpkg's status and file lists),
// Flatpak installations, Snap and AppImages. Every fixed system folder lies below
// POCAVEL_SYSTEM_ROOT (core/system_root.hpp), so tests stand a whole system in a temporary folder.
namespace pocavel::apps::xdg {

enum class AppKind {
    package,     // a Debian package installed by the system's package manager
    flatpak,     // a Flatpak application, system-wide or the user's own
    snap,        // a snap
    appimage,    // an AppImage file of the user's
    user_entry,  // a desktop entry the user keeps, starting a program that is no package's
    other,       // a system-wide entry no package claims (installed by hand below /usr/local, ...)
};

// "package", "flatpak", "snap", "appimage", "desktop-entry" or "other".
std::string_view kind_name(AppKind kind);

struct InstalledApp {
    AppKind kind = AppKind::other;
    std::string desktop_id;  // "org.example.Tool.desktop"; empty for an AppImage without an entry
    std::string entry;       // the desktop entry's path; empty likewise
    std::string name;
    std::optional<std::string> comment;
    std::string program;     // what Exec starts, as written
    std::string executable;  // where that program lies when found ("" otherwise)
    std::optional<std::string> wm_class;
    std::optional<std::string> icon;
    std::vector<std::string> categories;
    std::string id;          // the package, Flatpak id or snap name; empty for the other kinds
    std::string path;        // what stands for the application: the AppImage, the Flatpak's folder,
                             // /snap/NAME, the desktop entry of a package or of the user
    bool essential = false;  // a package of priority required or important
    // What its size counts: whole trees, or (for a package) its listed files one by one.
    std::vector<std::string> size_paths;
    bool listed_files = false;
};

// Every application the desktop offers to start, in discovery order: the user's entries, each
// $XDG_DATA_DIRS folder, the Flatpak exports and Snap's entries (the first desktop-file id wins),
// then AppImages in ~/Applications that no entry starts. Entries that are not Type=Application,
// hidden, NoDisplay, not for the current desktop or whose TryExec is missing are left out. Names and
// comments in `lang`. Reads dpkg's status once and its file lists only as far as ownership needs.
std::vector<InstalledApp> installed_apps(const places::Call& call, std::string_view lang);

// The folders of desktop entries, in search order (first wins).
std::vector<std::string> application_dirs(const places::Call& call);

// Flatpak installations: the user's ($XDG_DATA_HOME/flatpak), then the system's (/var/lib/flatpak).
std::vector<std::string> flatpak_installations(const places::Call& call);
// Ids of the applications every Flatpak installation holds.
std::set<std::string> flatpak_app_ids(const places::Call& call);
// Whether /snap/NAME exists.
bool snap_installed(std::string_view name);
// Where the system's snaps are mounted: /snap below the system root.
std::string snap_mounts();

// Where a program named in an Exec or TryExec key lies: an absolute path as it is (below the
// system root unless it lies in HOME), a bare name through PATH's folders; "" when none is an
// executable file.
std::string find_executable(std::string_view program, const places::Call& call);

// Data folders of the system (/usr/share and /etc/xdg below the system root) that hold `name`.
bool system_data_named(std::string_view name);

// The user's own desktop entries ($XDG_DATA_HOME/applications) whose program is `program_file` (a
// resolved path), and the icon files in the user's icon folders they name that no other of the
// user's entries names; each as found in those folders, not resolved, so that the deletion rules
// see any link on the way.
std::vector<std::string> user_files_of(const std::string& program_file, const places::Call& call);

}  // namespace pocavel::apps::xdg
