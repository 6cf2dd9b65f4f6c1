/*
 * Decides whether a folder outside the cleaning roots may be accepted, moved to the Trash or put
 * back. Every check builds an Area from the homes and refuses all when its home is empty. A
 * toolchain place skips the project checks. Any other folder must be reachable in the area, have a
 * kind, and not be kept by version control.
 */
#include "projects/artifacts.hpp"

#include "core/path.hpp"
#include "platform/files.hpp"
#include "platform/listing.hpp"
#include "projects/kinds.hpp"
#include "projects/toolchains.hpp"
#include "projects/version_control.hpp"
#include "projects/walk.hpp"

namespace pocavel::projects {

namespace {

// A folder that cannot be opened or listed gives an empty list, so it simply shows no kind.
std::vector<platform::DirEntry> entries_of(const std::string& folder) {
    auto fd = platform::open_dir(folder);
    if (!fd) return {};
    return platform::list_entries_at(fd->get()).value_or(std::vector<platform::DirEntry>{});
}

// The destination's name with its parent's listing is tried first; what the item holds counts only
// when it is a real folder.
const Kind* kind_of(const std::string& destination, const std::string& item) {
    if (const Kind* kind = kind_by_name(path::file_name(destination), entries_of(path::parent(destination)))) return kind;
    if (!path::is_real_dir(item)) return nullptr;
    return kind_by_content(entries_of(item));
}

}  // namespace

bool artifact_place(const std::string& canonical, const places::Homes& homes) {
    const Area area(homes);
    return !area.home().empty() && (toolchain_place(canonical, area.home()) || area.reachable(canonical));
}

bool movable(const std::string& canonical, const places::Homes& homes) {
    const Area area(homes);
    if (area.home().empty() || !path::is_real_dir(canonical)) return false;
    if (toolchain_place(canonical, area.home())) return unused_now(canonical, area.home());
    if (!area.reachable(canonical) || kind_of(canonical, canonical) == nullptr) return false;
    auto self = platform::link_info(canonical);
    auto project = platform::link_info(path::parent(canonical));
    // Equal devices keep a folder that is the mount point of its own file system from moving.
    if (!self || !project || self->device != project->device) return false;
    return !VersionControl(area.home()).keeps(canonical);
}

// Unlike movable, a toolchain place is accepted outright, and there is no real-folder or device
// check.
bool restorable(const std::string& destination, const std::string& item, const places::Homes& homes) {
    const Area area(homes);
    if (area.home().empty()) return false;
    if (toolchain_place(destination, area.home())) return true;
    if (!area.reachable(destination) || kind_of(destination, item) == nullptr) return false;
    return !VersionControl(area.home()).keeps(destination);
}

}  // namespace pocavel::projects
