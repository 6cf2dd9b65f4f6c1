#include "platform/places.hpp"

#include <array>

#include "core/env.hpp"
#include "core/system_root.hpp"

namespace pocavel::platform::places {

std::string resolve(const Location& at, std::string_view home) {
    switch (at.base) {
        case Base::home: {
            std::string out(home);
            out += '/';
            out += at.path;
            return out;
        }
        case Base::system: return system_path(at.path);
        case Base::absolute: break;
    }
    return std::string(at.path);
}

Result<std::string> locate(const Location& at) {
    if (at.base != Base::home) return resolve(at, {});
    auto home = env::home();
    if (!home) return fail(home.error());
    return resolve(at, *home);
}

std::span<const Layout* const> all_layouts() {
    static const std::array<const Layout*, 1> kLayouts{&macos()};
    return kLayouts;
}

const Layout& current_layout() {
    if (auto chosen = env::raw("POCAVEL_HOME_LAYOUT")) {
        for (const Layout* layout : all_layouts()) {
            if (layout->name == *chosen) return *layout;
        }
    }
    return macos();
}

}  // namespace pocavel::platform::places
