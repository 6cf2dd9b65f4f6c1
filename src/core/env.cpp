#include "core/env.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/text.hpp"

namespace pocavel::env {

namespace {
std::string quoted_bytes(std::string_view value) {
    std::string out = "\"";
    for (unsigned char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}
}  // namespace

Result<std::string> var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return fail("environment variable not found");
    std::string_view view(value);
    if (!text::is_valid_utf8(view)) return fail("environment variable was not valid unicode: " + quoted_bytes(view));
    return std::string(view);
}

}  // namespace pocavel::env
