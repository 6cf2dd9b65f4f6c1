/*
 * Reads environment variables fresh from the process on each call, either checked as UTF-8 through
 * var or as raw bytes through raw. A value that fails the check is reported with its bytes
 * rendered by quoted_bytes, so the error text itself stays readable.
 */
#include "core/env.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "core/text.hpp"

namespace pocavel::env {

namespace {
// Printable ASCII and valid UTF-8 characters stay as they are; control characters and the bytes
// of invalid sequences are written as \xNN.
std::string quoted_bytes(std::string_view value) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < value.size()) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        // Quote and backslash are escaped first so the result reads back as one quoted string.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        gunichar ch = g_utf8_get_char_validated(value.data() + i, static_cast<gssize>(value.size() - i));
        // A byte takes the multibyte path only when GLib decodes a whole valid character from it;
        // -1 (invalid) and -2 (cut short) fall through to \xNN one byte at a time, so a lone 0xC3
        // becomes \xC3.
        if (c >= 0x80 && ch != static_cast<gunichar>(-1) && ch != static_cast<gunichar>(-2)) {
            // g_utf8_skip gives the sequence length from its first byte, e.g. 3 for 0xE3, so the
            // whole character is copied at once.
            std::size_t len = static_cast<std::size_t>(g_utf8_skip[c]);
            out.append(value.substr(i, len));
            i += len;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
        ++i;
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

std::optional<std::string> raw(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace pocavel::env
