#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace pocavel::platform {

// The processor architecture the kernel reports ("x86_64", "aarch64", ...); none when it cannot
// be asked.
std::optional<std::string> machine_architecture();

// `count` bytes from the kernel's random source (/dev/urandom); the error is the system's text.
Result<std::string> random_bytes(std::size_t count);

// Whether the descriptor is a terminal (a person reads or types there) rather than a pipe or file.
bool is_terminal(int fd);

}  // namespace pocavel::platform
