/*
 * String helpers for UTF-8 text, quoting and time formatting. The Unicode-aware ones hand GLib
 * only text that `lossy_utf8` has validated or repaired first, while splitting, parsing and the
 * three quoting functions work byte by byte on ASCII. `space_at` and `char_length_at` let `trim`
 * and `before_first_space` step through text one character at a time, even when it holds invalid
 * sequences. Time formatting converts to broken-down time and runs strftime into a fixed buffer.
 */
#include "core/text.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace pocavel::text {

namespace {
// Frees strings allocated by GLib with g_free when the owning GString_ goes out of scope.
struct GFreeDeleter {
    void operator()(char* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;
}  // namespace

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Two characters must follow the '%': "%4" at the end fails, while "%41" (i = 0, size
            // 3) passes.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hex_digit(text[i + 1]);
            int lo = hex_digit(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // For example "%2F" gives 2*16+15 = 47, a '/'. No check follows, so "%00" yields a NUL
            // byte and the result need not be valid UTF-8.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    return g_utf8_validate_len(bytes.data(), static_cast<gsize>(bytes.size()), nullptr);
}

std::string lossy_utf8(std::string_view bytes) {
    // Valid input is copied as it is, with no GLib allocation; otherwise the repaired copy is read
    // up to its terminating NUL.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    GString_ fixed(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return std::string(fixed.get());
}

std::string to_lower(std::string_view utf8) {
    std::string valid = lossy_utf8(utf8);
    // g_utf8_strdown stops at an embedded NUL; paths and names never hold one.
    GString_ lowered(g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size())));
    return std::string(lowered.get());
}

namespace {

// The length of the character at `pos` as its first byte announces it (even in an invalid
// sequence), and whether it is a valid white-space character.
std::size_t char_length_at(std::string_view utf8, std::size_t pos) {
    // Only the first byte is read, and the step is at least 1 (1 for ASCII, 3 for a 0xE3 lead
    // byte), so the loops that use it always advance.
    return static_cast<std::size_t>(g_utf8_next_char(utf8.data() + pos) - (utf8.data() + pos));
}

bool space_at(std::string_view utf8, std::size_t pos) {
    gunichar c = g_utf8_get_char_validated(utf8.data() + pos, static_cast<gssize>(utf8.size() - pos));
    // -1 marks an invalid sequence and -2 one cut off at the end; neither counts as a space.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    return g_unichar_isspace(c) != 0;
}

}  // namespace

std::string before_first_space(std::string_view utf8) {
    // Invalid bytes are stepped over as non-space characters, so they stay in the result.
    for (std::size_t pos = 0; pos < utf8.size(); pos += char_length_at(utf8, pos)) {
        if (space_at(utf8, pos)) return std::string(utf8.substr(0, pos));
    }
    return std::string(utf8);
}

std::string trim(std::string_view utf8) {
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    // Sets `len` only when the character at `pos` is white space.
    auto is_space_at = [&](std::size_t pos, std::size_t& len) {
        if (!space_at(utf8, pos)) return false;
        len = char_length_at(utf8, pos);
        return true;
    };
    while (begin < end) {
        std::size_t len = 0;
        if (!is_space_at(begin, len)) break;
        begin += len;
    }
    while (end > begin) {
        // Walk back to the start of the last character.
        std::size_t pos = end - 1;
        while (pos > begin && (static_cast<unsigned char>(utf8[pos]) & 0xC0) == 0x80) --pos;
        std::size_t len = 0;
        // A lead byte whose announced length does not end exactly at `end` is not a whole last
        // character, so trimming stops there.
        if (!is_space_at(pos, len) || pos + len != end) break;
        end = pos;
    }
    return std::string(utf8.substr(begin, end - begin));
}

std::size_t char_count(std::string_view utf8) {
    // Counted on the repaired text, so each replacement character counts as one.
    std::string valid = lossy_utf8(utf8);
    return static_cast<std::size_t>(g_utf8_strlen(valid.data(), static_cast<gssize>(valid.size())));
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

std::string strip_suffix_repeatedly(std::string_view s, std::string_view suffix) {
    // An empty suffix would match forever.
    if (suffix.empty()) return std::string(s);
    while (s.ends_with(suffix)) s.remove_suffix(suffix.size());
    return std::string(s);
}

bool parse_u64(std::string_view s, unsigned long long& out) {
    // Only one '+' is removed ("++5" then fails the digit check), and "+" alone becomes empty and
    // fails; from_chars itself accepts no sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // A value above the 64-bit maximum, such as "18446744073709551616", gives result_out_of_range
    // and false, with `out` left unchanged.
    return ec == std::errc() && ptr == s.data() + s.size();
}

std::vector<std::string> split_whitespace(std::string_view s) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    // ASCII only, unlike `trim`: Unicode spaces stay inside fields.
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < s.size()) {
        while (i < s.size() && is_ws(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !is_ws(s[i])) ++i;
        // Runs of white space yield no empty fields, so "" and "  " both give no fields.
        if (i > start) fields.emplace_back(s.substr(start, i - start));
    }
    return fields;
}

std::vector<std::string> split_lines(std::string_view s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t nl = s.find('\n', start);
        // A trailing line feed adds no empty last line: "a\nb\n" gives {"a", "b"}, and "a\n\nb"
        // gives {"a", "", "b"}. A '\r' on the last line without a line feed is kept.
        std::string_view line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

namespace {

std::string format_time(const std::tm& when, const char* pattern) {
    char buf[64];
    // strftime returns 0 when the result plus its NUL does not fit in 64 bytes, and the result is
    // then empty.
    std::size_t n = std::strftime(buf, sizeof buf, pattern, &when);
    return std::string(buf, n);
}

}  // namespace

std::string local_time(std::time_t t, const char* pattern) {
    std::tm local{};
    localtime_r(&t, &local);
    return format_time(local, pattern);
}

std::string utc_time(std::time_t t, const char* pattern) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    return format_time(utc, pattern);
}

std::string desktop_exec_argument(std::string_view s) {
    // Two layers in order: first the Exec argument quoting, then the string value's escaping over
    // the quoted text. A single backslash thus becomes "\\" in the first pass and four backslashes
    // in the second; '%' is escaped only in the second pass.
    std::string quoted = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '%': out += "%%"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string shell_quote(std::string_view word) {
    auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
    };
    // An empty word is quoted as '' so it still stands as one argument.
    if (!word.empty() && std::ranges::all_of(word, plain)) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            // Ends the quoted run, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string escape_markup(std::string_view s, bool apostrophe) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'':
                if (apostrophe) {
                    out += "&#x27;";
                    break;
                }
                // Without `apostrophe` the quote is copied unchanged.
                [[fallthrough]];
            default: out += c;
        }
    }
    return out;
}

}  // namespace pocavel::text
