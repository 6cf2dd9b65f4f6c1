#pragma once

#include <string>

#include "places/places.hpp"

// The deletion rules' view of project folders and toolchains: they lie outside every cleaning root,
// so what makes one movable is checked again whenever it is about to move or come back.
namespace pocavel::projects {

// Whether the project scan's area holds `canonical`, or it is where a tool keeps a toolchain: the
// only places outside the cleaning roots where these rules may accept anything.
bool artifact_place(const std::string& canonical, const places::Homes& homes);

// Whether `canonical` (resolved, absolute) may go to the Trash now: a project's build or
// dependency folder (a real folder in the scan's area whose kind still shows: its marker beside it
// or what it holds, not kept by version control, on its project's file system), or a toolchain or
// download folder the tool's own settings do not name.
bool movable(const std::string& canonical, const places::Homes& homes);

// Whether the item now at `item` (its copy in the Trash) may be put back at `destination` as one of
// those: the marker beside the destination, or what the item holds, tells its kind, and version
// control does not keep the destination; any folder of a toolchain's place.
bool restorable(const std::string& destination, const std::string& item, const places::Homes& homes);

}  // namespace pocavel::projects
