#pragma once

#include <string>

#include "core/result.hpp"

namespace pocavel::env {

// Read at every call, never cached, so tests can point HOME at a fixture tree.
// Missing: "environment variable not found"; not UTF-8: "environment variable was not valid unicode: "
// followed by the value quoted, with the invalid bytes written as \xNN.
Result<std::string> var(const char* name);

inline Result<std::string> home() { return var("HOME"); }

}  // namespace pocavel::env
