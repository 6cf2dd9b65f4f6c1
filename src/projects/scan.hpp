#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"

namespace pocavel::projects {

// One build or dependency folder of a project.
struct ProjectArtifact {
    std::string project;  // the project's folder
    std::string kind;     // a kinds() key
    std::string path;     // the folder that would move
    std::uint64_t size_bytes = 0;
    std::optional<std::int64_t> last_change;  // newest change of the project's own files (seconds since the epoch)
    std::string description;
    std::string safety;  // "safe" when the project has not changed for 30 days, else "confirm"
};

// One toolchain or download folder that nothing in use names.
struct UnusedToolchain {
    std::string kind;
    std::string name;
    std::string path;
    std::uint64_t size_bytes = 0;
    std::string description;  // what it is
    std::string reason;       // why it looks unused: a key ...
    std::string reason_text;  // ... and its text
    std::string safety;       // always "confirm"
};

void to_json(Json& j, const ProjectArtifact& r);
void to_json(Json& j, const UnusedToolchain& r);

// The build and dependency folders of the projects below the home folder (or below `roots`, each
// inside it), largest first. Fails when HOME is missing or a root is outside the home folder.
Result<std::vector<ProjectArtifact>> scan_projects(const std::optional<std::vector<std::string>>& roots,
                                                   const std::optional<std::string>& lang, const places::Call& call);

// The toolchains and environments of rustup, pyenv, nvm, the Gradle wrapper and npx that nothing in
// use names, largest first.
Result<std::vector<UnusedToolchain>> scan_toolchains(const std::optional<std::string>& lang, const places::Call& call);

}  // namespace pocavel::projects
