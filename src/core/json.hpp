#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace pocavel {

// Keys keep their insertion order, so every record serialises in declaration order.
using Json = nlohmann::ordered_json;

// Compact form for command answers; invalid UTF-8 never reaches here, but replace rather than throw.
inline std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Deeper than anything this program reads or writes.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Whether the brackets outside strings nest at most `limit` deep. Copying, printing or freeing a
// JSON value recurses once per level, so a text nested a few hundred thousand levels deep (well
// under any size limit) would overflow the stack: every outside text is checked before parsing.
bool json_nesting_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The one parse of outside text: refused when nested deeper than `max_depth` ("JSON nested deeper
// than 256 levels"), otherwise the parser's complaint without its excerpt of the input, which may
// hold a secret.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// parse_json's value, or none for any error (a record skipped as a whole).
inline std::optional<Json> parse_json_or_none(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace pocavel
