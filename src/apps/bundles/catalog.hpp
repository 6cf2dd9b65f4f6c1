#pragma once

#include <string>
#include <vector>

#include "apps/catalog.hpp"

// The applications of a Mac (the macos home layout): bundle folders in the applications folder,
// described by their information files, last used as Spotlight says.
namespace pocavel::apps::bundles {

class BundleCatalog : public Catalog {
public:
    explicit BundleCatalog(const places::Call& call) : call_(call) {}

    // The bundles directly in the applications folder; Apple's own and those used in the last 90
    // days are important.
    std::vector<types::AppUsageInfo> applications(std::int64_t now, Lang lang) const override;
    // Its bundle in the applications folder, matching entries in the user's Library folders, then
    // system launch daemons and privileged helpers.
    types::AppScanResult leftovers(const std::string& app_name, const std::string& search_name,
                                   Lang lang) const override;
    // Folders in the user's Application Support that belong to no installed bundle and to none of
    // the excluded system components and vendors, each with its caches, preferences, saved state
    // and logs.
    std::vector<OrphanGroup> orphaned_data() const override;
    // Only a bundle whose resolved path lies below the applications folder.
    Result<std::string> move_to_trash(const std::string& path, const std::string& canonical) const override;

private:
    const places::Call& call_;
};

// Whether a file name belongs to the search terms: equal to a term, to the term + ".plist", or
// beginning with the term + "." (compared lower-cased).
bool matches_terms(const std::string& file_name, const std::vector<std::string>& terms);

// Whether a lower-cased folder name and an installed application name belong together: either
// contains the other, with or without their spaces.
bool corresponds(const std::string& folder, const std::string& installed);

}  // namespace pocavel::apps::bundles
