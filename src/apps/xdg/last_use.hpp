#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "apps/xdg/installed.hpp"
#include "places/call.hpp"

// When the desktop last saw each application start. Sources, best first: GNOME Shell's
// application_state, KDE's activity statistics (opened read-only), recently-used.xbel, and last the
// access time of the program file (its metadata only; the file is never opened).
namespace pocavel::apps::xdg {

struct LastUse {
    std::int64_t at = 0;      // seconds since the epoch
    std::string_view source;  // "gnome-shell", "kde", "recently-used" or "access-time"
};

class LastUseSources {
public:
    // Reads each source once, below the user's data folder.
    static LastUseSources load(const places::Call& call);

    // The newest date of the best source that knows the application.
    std::optional<LastUse> of(const InstalledApp& app) const;

private:
    std::map<std::string, std::int64_t> gnome_;            // by desktop-file id
    std::map<std::string, std::int64_t> kde_;              // by desktop-file id
    std::map<std::string, std::int64_t> recent_by_name_;   // by lowered application name
    std::map<std::string, std::int64_t> recent_by_program_;  // by the program's file name
};

// Seconds since the epoch of an xbel time stamp ("2024-05-01T10:00:00Z", fractions allowed).
std::optional<std::int64_t> parse_xbel_time(std::string_view stamp);

}  // namespace pocavel::apps::xdg
