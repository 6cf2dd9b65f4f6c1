#pragma once

#include <nlohmann/json.hpp>

namespace pocavel {

// Keys keep their insertion order, so every record serialises in declaration order.
using Json = nlohmann::ordered_json;

// Compact form for command answers; invalid UTF-8 never reaches here, but replace rather than throw.
inline std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace pocavel
