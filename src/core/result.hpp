#pragma once

#include <expected>
#include <string>

namespace pocavel {

// The error string is the text the user sees; nothing is thrown across a module boundary.
template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace pocavel
