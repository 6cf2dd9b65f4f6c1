#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pocavel::apps::bundles {

// The last-used value in what `mdls -name kMDItemLastUsedDate PATH` printed: the first line that
// names the attribute and has a value (the text after the first "=" up to the next "=", trimmed,
// double quotes stripped from both ends). Empty values and "(null)" do not count.
std::optional<std::string> last_used_value(std::string_view mdls_output);

// The date part of such a value: everything before its first white-space character.
std::string date_part(std::string_view value);

// Seconds since the epoch for `value`, exactly as macOS prints them for
// `date -j -f "%Y-%m-%d %H:%M:%S %z" VALUE +%s`, or nothing where that command fails.
// Like that command, fields the input leaves out are taken from the local time at `now`, and
// characters after the offset are ignored.
std::optional<std::int64_t> date_to_epoch(std::string_view value, std::int64_t now);

}  // namespace pocavel::apps::bundles
