#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pocavel::text {

// The moment `t` in local time, formatted with a strftime pattern.
std::string local_time(std::time_t t, const char* pattern);
// The same in UTC.
std::string utc_time(std::time_t t, const char* pattern);

// Invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// `&`, `<`, `>` and `"` as entities (and `'` as `&#x27;` when asked), for text placed in XML or HTML.
std::string escape_markup(std::string_view s, bool apostrophe = false);
bool is_valid_utf8(std::string_view bytes);

// "%XX" (either case of hex digit) as its byte, and '+' as a space when asked. Nothing when a '%'
// is not followed by two hex digits: a broken escape has no one right reading.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

// The value of one hexadecimal digit, either case; -1 for any other character.
int hex_digit(char c);

// Unicode lower-case mapping (not ASCII-only).
std::string to_lower(std::string_view utf8);

// Trims ASCII and Unicode white space from both ends.
std::string trim(std::string_view utf8);

// Everything before the first Unicode white-space character (all of it when there is none).
std::string before_first_space(std::string_view utf8);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view utf8);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);

// Removes `suffix` from the end as often as it occurs.
std::string strip_suffix_repeatedly(std::string_view s, std::string_view suffix);

// Parses an unsigned decimal number with at most one leading '+'; nothing else is accepted.
bool parse_u64(std::string_view s, unsigned long long& out);

// Splits at runs of ASCII white space.
std::vector<std::string> split_whitespace(std::string_view s);

// Splits at '\n', dropping one '\r' before each line feed.
std::vector<std::string> split_lines(std::string_view s);

// One argument of a desktop entry's Exec= key, written as the value in the file: quoted, with
// " ` $ \ escaped by a backslash, the value's own escaping then doubling every backslash (and
// writing a line feed, tab or carriage return as \n, \t, \r), and a literal % written %%.
std::string desktop_exec_argument(std::string_view s);

// One word for a POSIX shell command line that someone pastes into a terminal: as it is when it
// holds only characters no shell reads specially ([A-Za-z0-9@%+=:,./_-]), otherwise in single
// quotes, each ' inside written '\''. Nothing inside single quotes is expanded, not even a line feed.
std::string shell_quote(std::string_view word);

}  // namespace pocavel::text
