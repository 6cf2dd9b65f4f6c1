#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"

namespace pocavel::env {

// Read at every call, never cached, so tests can point HOME at a fixture tree.
// Missing: "environment variable not found"; not UTF-8: "environment variable was not valid unicode: "
// followed by the value quoted, with the invalid bytes written as \xNN.
Result<std::string> var(const char* name);

inline Result<std::string> home() { return var("HOME"); }

// The value's bytes, unchecked, for values handed on to the system as they are (a folder, a search
// path); none when the variable is not set.
std::optional<std::string> raw(const char* name);

}  // namespace pocavel::env
