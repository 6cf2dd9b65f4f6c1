#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/lang.hpp"
#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/types.hpp"

// What the application scans ask of the system's applications. How they are installed differs by
// home layout, so the layout picks one backend for the whole call: bundle folders (apps/bundles)
// or freedesktop.org desktop entries and the package managers behind them (apps/xdg). The scans
// add what is common: sorting, the home folder check, sizing orphaned data, resolving a path.
namespace pocavel::apps {

// Data left by one application: the name it was found under and its paths, in the order found.
struct OrphanGroup {
    std::string name;
    std::vector<std::string> paths;
};

class Catalog {
public:
    virtual ~Catalog() = default;

    // Every installed application with size, last use (as days before `now`, seconds since the
    // epoch), description and advice, in the order found. Never fails: every problem shows as a
    // missing value or an application left out.
    virtual std::vector<types::AppUsageInfo> applications(std::int64_t now, Lang lang) const = 0;

    // Everything the application named `search_name` (already normalised) keeps: the application
    // itself, matching entries of the user's folders (sized), then system places listed for the
    // user to know about (not sized, needing administrator rights). `app_name` is what the caller
    // typed. The call's home is set.
    virtual types::AppScanResult leftovers(const std::string& app_name, const std::string& search_name,
                                           Lang lang) const = 0;

    // Data of applications that are no longer installed, one group per application, in the order
    // found. The call's home is set.
    virtual std::vector<OrphanGroup> orphaned_data() const = 0;

    // Moves the application at `path` (resolved: `canonical`) to the Trash through the
    // safe-deletion operation, answering the resolved path; or why it may not go (for what a
    // package manager installed, the command that removes it).
    virtual Result<std::string> move_to_trash(const std::string& path, const std::string& canonical) const = 0;
};

// The backend of the call's layout; it reads the call's folders and services and nothing else.
std::unique_ptr<Catalog> catalog_for(const places::Call& call);

}  // namespace pocavel::apps
