#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/types.hpp"

// The application scans of a freedesktop.org system (the xdg home layout), where applications are
// desktop entries backed by packages, Flatpaks, snaps and AppImages rather than bundles.
namespace pocavel::apps {

// Installed applications with size, last use and advice, sorted as the bundle scan sorts.
std::vector<types::AppUsageInfo> scan_desktop_apps(const std::string& home, std::int64_t now,
                                                   const std::optional<std::string>& lang);

// Leftovers of the application named `search_name` (already normalised): its installations, then
// entries of the user's folders whose whole name (or whose program, for desktop entries) is one of
// the application's names, then the system data only an administrator removes. `app_name` is what
// the caller typed.
types::AppScanResult scan_desktop_remnants(const std::string& home, const std::string& app_name,
                                           const std::string& search_name, const std::optional<std::string>& lang);

// Data of removed applications: Flatpak and Snap homes whose application is gone (certain), and
// folders of the settings and data folders that nothing installed claims; largest first.
std::vector<types::OrphanedApp> scan_desktop_orphans(const std::string& home);

// A name as the leftover rules compare it: lower-cased, ".desktop" dropped, spaces, "-" and "_"
// removed. Empty when what remains is shorter than three characters or a generic word.
std::string claim_name(std::string_view name);

}  // namespace pocavel::apps
