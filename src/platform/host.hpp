#pragma once

#include <optional>
#include <string>

namespace pocavel::platform {

// The processor architecture the kernel reports ("x86_64", "aarch64", ...); none when it cannot
// be asked.
std::optional<std::string> machine_architecture();

}  // namespace pocavel::platform
