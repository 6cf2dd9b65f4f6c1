#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"

// Space outside the home folder that a person should know of but the program never moves: each
// with the command that frees it, for the person to run themselves (the program runs none of them,
// and nothing with privileges).
namespace pocavel::system {

struct SystemSpace {
    // "apt-archives", "journal", "snap-revision", "flatpak-runtime", "container-images" or
    // "container-build-cache"
    std::string kind;
    std::string path;  // for container figures, the tool and what they count ("docker images")
    std::uint64_t size_bytes = 0;
    std::string command;  // what frees it, quoted for a shell
    std::string description;
};

void to_json(Json& j, const SystemSpace& r);

// Only what exists and holds something: the package manager's downloaded archives, the system
// journal, snap revisions that are not the current one, Flatpak runtimes that no installed
// application needs (of the system installation and the user's, in the call's data folder), and
// what docker's or podman's unused images and build cache take, as the tool itself reports it.
// Sizes are du's numbers; a place that cannot be read, and a tool that is missing, fails or does
// not answer within `tool_timeout`, is left out. System folders below POCAVEL_SYSTEM_ROOT when it
// is set. Largest first.
Result<std::vector<SystemSpace>> scan_system_space(const std::optional<std::string>& lang, const places::Call& call);
Result<std::vector<SystemSpace>> scan_system_space_within(const std::optional<std::string>& lang, const places::Call& call,
                                                          std::chrono::milliseconds tool_timeout);

}  // namespace pocavel::system
