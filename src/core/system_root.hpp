#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace pocavel {

// A fixed folder of the system ("/Applications", "/Library/LaunchDaemons", ...), below the optional
// root prefix POCAVEL_SYSTEM_ROOT (empty by default), so tests can stand a fake system tree in a
// temporary folder. Read at every call.
inline std::string system_path(std::string_view absolute) {
    const char* root = std::getenv("POCAVEL_SYSTEM_ROOT");
    std::string out = root ? root : "";
    while (out.ends_with('/')) out.pop_back();
    out += absolute;
    return out;
}

}  // namespace pocavel
