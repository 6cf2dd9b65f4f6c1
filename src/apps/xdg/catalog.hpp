#pragma once

#include <string>
#include <string_view>

#include "apps/catalog.hpp"

// The applications of a freedesktop.org system (the xdg home layout): desktop entries backed by
// Debian packages, Flatpaks, snaps and AppImages rather than bundles.
namespace pocavel::apps::xdg {

class DesktopCatalog : public Catalog {
public:
    explicit DesktopCatalog(const places::Call& call) : call_(call) {}

    // Named in `lang` where their entries say; what a package manager installed carries the
    // command that removes it, and the desktop's own tools and essential packages are important.
    std::vector<types::AppUsageInfo> applications(std::int64_t now, Lang lang) const override;
    // Its installations, then entries of the user's folders whose whole name (or whose program,
    // for desktop entries) is one of the application's names and no other application's, then
    // the system data only an administrator removes.
    types::AppScanResult leftovers(const std::string& app_name, const std::string& search_name,
                                   Lang lang) const override;
    // Flatpak and Snap homes whose application is gone (certain), and folders of the settings and
    // data folders that nothing installed claims.
    std::vector<OrphanGroup> orphaned_data() const override;
    // Only what the user owns and can put back goes: an AppImage in the home folder (with the
    // user's entries that start it and their icons) or one of the user's own desktop entries.
    Result<std::string> move_to_trash(const std::string& path, const std::string& canonical) const override;

private:
    const places::Call& call_;
};

// A name as the leftover rules compare it: lower-cased, ".desktop" dropped, spaces, "-" and "_"
// removed. Empty when what remains is shorter than three characters or one of the layout's
// generic words.
std::string claim_name(std::string_view name, const places::Layout& layout);

}  // namespace pocavel::apps::xdg
