#include "core/json.hpp"

#include <exception>

namespace pocavel {

namespace {

// The parser quotes what it read last ("...; last read: '...'"); that may be part of a token.
std::string without_excerpt(std::string text) {
    constexpr std::string_view kExcerpt = "; last read: '";
    auto start = text.find(kExcerpt);
    if (start == std::string::npos) return text;
    // The excerpt ends at the quote before the next "; " part, or at the last quote.
    auto next = text.find("'; ", start + kExcerpt.size());
    auto end = next != std::string::npos ? next + 1 : text.rfind('\'') + 1;
    if (end <= start + kExcerpt.size()) end = text.size();
    text.erase(start, end - start);
    return text;
}

}  // namespace

bool json_nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
    if (!json_nesting_within(text, max_depth)) {
        return fail("JSON nested deeper than " + std::to_string(max_depth) + " levels");
    }
    try {
        return Json::parse(text);
    } catch (const std::exception& e) {
        return fail(without_excerpt(e.what()));
    }
}

}  // namespace pocavel
