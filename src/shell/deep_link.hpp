#pragma once

#include <string>

#include "core/result.hpp"
#include "places/places.hpp"

namespace pocavel::shell {

// The desktop entry that registers the program as the handler of `scheme` links.
std::string desktop_entry_text(const std::string& executable, const std::string& scheme);

// Writes $XDG_DATA_HOME/applications/pocavel.desktop (default ~/.local/share) of `homes` and, when
// it changed, makes it the default handler of x-scheme-handler/SCHEME through xdg-mime.
Result<void> register_url_scheme(const std::string& executable, const std::string& scheme,
                                 const places::Homes& homes);

}  // namespace pocavel::shell
