#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "places/places.hpp"
#include "projects/kinds.hpp"

// The walk that finds projects below the home folder, and where it may go.
namespace pocavel::projects {

// Where projects are looked for: the home folder, except what holds no projects of the user's
// own (the home's hidden folders, where tools keep their installations, caches and state), what the
// cache scan and the deletion rules already govern (the layout's scanned, cleaned and protected
// places, the Trash), installed applications and bundles, and version control's own folders.
class Area {
public:
    explicit Area(const places::Homes& homes);

    // The home folder, canonical; empty when it cannot be resolved.
    const std::string& home() const { return home_; }

    // Whether the walk goes into the folder `canonical` (an absolute, resolved path).
    bool enters(const std::string& canonical) const;

    // Whether `canonical` and every folder above it up to the home folder may be entered: what the
    // walk could have reached.
    bool reachable(const std::string& canonical) const;

private:
    std::string home_;
    std::string bundle_suffix_;
    std::set<std::string> skipped_;  // canonical paths
};

// A folder the walk found, with its project.
struct Found {
    std::string project;  // the folder it lies in (or, told by its content, the folder above it)
    const Kind* kind = nullptr;
    std::string path;
};

// A small file that names a toolchain or environment, as the walk met it.
struct NamingFile {
    std::string folder;
    std::string name;  // rust-toolchain, rust-toolchain.toml, .python-version, .nvmrc,
                       // gradle-wrapper.properties, pyvenv.cfg (of a found environment)
    std::string text;
};

struct WalkOutcome {
    std::vector<Found> found;
    std::vector<NamingFile> naming;
};

// Called now and then while walking: folders looked at so far, the folder in hand.
using WalkProgress = std::function<void(std::uint64_t folders, const std::string& current)>;

// Walks each root (canonical folders the area enters), never following a link, never leaving the
// root's file system and never going into a found folder.
WalkOutcome walk(const Area& area, const std::vector<std::string>& roots, const WalkProgress& progress = {},
                 const std::atomic<bool>* stop = nullptr);

// The newest modification time of the project's own files (found folders and any folder named like
// one left out, links counted by their own time), looking at no more than `max_entries` entries and
// `max_depth` folders down, breadth first; none when no file was seen.
std::optional<std::int64_t> last_change(const std::string& project, const std::set<std::string>& found,
                                        std::size_t max_entries = 5000, std::size_t max_depth = 6);

// What a scan's `roots` name, checked: each an absolute folder inside the home folder (the home by
// default), resolved, none inside another. Fails with the text the page shows.
Result<std::vector<std::string>> checked_roots(const Area& area, const std::optional<std::vector<std::string>>& roots);

}  // namespace pocavel::projects
