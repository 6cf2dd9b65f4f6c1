#include "platform/host.hpp"

#include <sys/utsname.h>

namespace pocavel::platform {

std::optional<std::string> machine_architecture() {
    struct utsname u{};
    if (::uname(&u) != 0) return std::nullopt;
    return std::string(u.machine);
}

}  // namespace pocavel::platform
