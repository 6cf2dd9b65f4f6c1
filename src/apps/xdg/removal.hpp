#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/xdg/installed.hpp"
#include "places/call.hpp"

// The commands that remove what a package manager installed, made only from names that follow
// that manager's rules.
namespace pocavel::apps::xdg {

// How the package manager that installed an application removes it. `command` is one line to
// paste into a terminal: the manager's tool, "--", then the one name, every word shell-quoted. It
// is absent when the name the installation gives is not a valid name of its kind: such a name
// comes from a file anyone could have written, and no command made from it can be trusted to
// remove just that one application.
struct Removal {
    std::optional<std::string> command;
    std::string name;       // the package, Flatpak id or snap name, as the installation gives it
    std::string_view kind;  // "Debian package name", "Flatpak application id" or "snap name"
};

// Debian's rule: lower-case letters, digits, "+", "-" and ".", at least two, the first a letter
// or digit.
bool valid_package_name(std::string_view name);
// Flatpak's rule: at most 255 characters in three or more elements separated by ".", each
// non-empty, of ASCII letters, digits and "_" (and "-" in the last one only), none starting with a
// digit.
bool valid_flatpak_id(std::string_view id);
// Snap's rule: at most 40 lower-case letters, digits and single hyphens inside, at least one
// letter; an instance adds "_" and a key of 1 to 10 lower-case letters or digits.
bool valid_snap_name(std::string_view name);

// What removes an application of a package manager's kind; nothing for the other kinds (the
// Trash takes those, or they are nobody's to remove).
std::optional<Removal> removal_of(const InstalledApp& app);

// What removes the item at `canonical` (a resolved path) when a package manager owns it: a
// Flatpak installation's application folder or exported entry, a snap (its mount, kept file or
// entry), or a system file that a Debian package lists.
std::optional<Removal> owning_removal(const std::string& canonical, const places::Call& call);

}  // namespace pocavel::apps::xdg
