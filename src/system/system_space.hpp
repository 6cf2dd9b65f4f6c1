#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

// Space outside the home folder that a person should know of but the program never moves: each
// with the command that frees it, for the person to run themselves (the program runs none of them,
// and nothing with privileges).
namespace pocavel::system {

struct SystemSpace {
    std::string kind;  // "apt-archives", "journal" or "snap-revision"
    std::string path;
    std::uint64_t size_bytes = 0;
    std::string command;  // what frees it, quoted for a shell
    std::string description;
};

void to_json(Json& j, const SystemSpace& r);

// Only what exists and holds something: the package manager's downloaded archives, the system
// journal, and snap revisions that are not the current one. Sizes are du's numbers; a place that
// cannot be read is left out. Below POCAVEL_SYSTEM_ROOT when it is set.
Result<std::vector<SystemSpace>> scan_system_space(const std::optional<std::string>& lang);

}  // namespace pocavel::system
