#pragma once

#include <string>
#include <vector>

#include "projects/walk.hpp"

// Toolchains and environments of the developer tools that nothing in use names: rustup toolchains,
// pyenv versions, nvm's Node versions, Gradle wrapper distributions and npx's downloads.
namespace pocavel::projects {

struct Unused {
    std::string kind;    // "rustup_toolchain", "pyenv_version", "nvm_node", "gradle_dist", "npx_cache"
    std::string name;    // the folder's name
    std::string path;
    std::string reason;  // "not_default", "not_named", "older_in_major", "npx_cache"
};

// What lies unused in the tools' folders of the (canonical) home folder, given what the found
// projects and environments name.
std::vector<Unused> unused_toolchains(const std::string& home, const std::vector<NamingFile>& naming);

// Remembers the folders whose naming files the last toolchain scan of `home` read (see
// WalkOutcome::naming_folders), for the check made when one of its toolchains is about to move.
void remember_naming_folders(const std::string& home, std::vector<std::string> folders);

// Whether the folder `canonical` is still one unused_toolchains offers, with the tools' settings as
// they are now and the naming files the remembered folders hold now: the check made again when it
// is about to move. Without a scan of `home` in this process, only the tools' settings are read.
bool unused_now(const std::string& canonical, const std::string& home);

// Whether `canonical` is where one of those tools keeps a toolchain or its downloads.
bool toolchain_place(const std::string& canonical, const std::string& home);

}  // namespace pocavel::projects
