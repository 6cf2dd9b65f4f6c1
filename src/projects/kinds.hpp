#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/lang.hpp"
#include "platform/listing.hpp"

// What makes a folder of a project a build or dependency folder that its tools make again.
namespace pocavel::projects {

struct Kind {
    std::string_view key;  // stable, for the page ("node_modules", "cargo_target", ...)
    // Told by name: the folder has one of these names and a marker lies beside it, in the project's
    // folder (a pattern like "*.cabal" allowed). No markers: the name alone tells it.
    std::array<std::string_view, 2> names{};
    std::array<std::string_view, 3> markers{};
    // Told by what it holds: a regular file of this name directly inside (any folder name).
    std::string_view holds{};
    Label description{};
};

// Every kind; a folder that two kinds could claim goes to the first.
std::span<const Kind> kinds();

using Entries = std::span<const platform::DirEntry>;

// Whether `entries` hold a regular file matching `pattern` ("*" any run of characters).
bool has_file(Entries entries, std::string_view pattern);

// The kind of the folder `name` in a project folder listed as `project`.
const Kind* kind_by_name(std::string_view name, Entries project);

// The kind a folder listed as `entries` has by what it holds. None when it also holds what a
// project's own folder holds (a manifest, version control, a CMakeLists.txt): an environment or
// build made in the project's folder itself would take the project with it.
const Kind* kind_by_content(Entries entries);

// Whether a folder of this name is never looked into for projects or their last change: version
// control's own folders.
bool never_entered(std::string_view name);

// Whether the name is one some kind's folders have (left out of a project's own files).
bool artifact_name(std::string_view name);

}  // namespace pocavel::projects
