#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pocavel::platform {
class Environment;
}

// freedesktop.org desktop entries: the "Desktop Entry" group of a key file, read by hand so the
// scans need no GLib main context and can read thousands of entries quickly.
namespace pocavel::apps::xdg {

class DesktopEntry {
public:
    // The "Desktop Entry" group of `text`; other groups, comments and malformed lines are ignored.
    // The first occurrence of a key wins, as GLib's reader keeps it.
    static DesktopEntry parse(std::string_view text);
    // An unreadable file, or one larger than 1 MiB, has no keys.
    static DesktopEntry load(const std::string& file);

    // A string value with its escapes (\s \n \t \r \\) resolved; absent when the key is missing.
    std::optional<std::string> string(const std::string& key) const;
    // The value for the page's language code ("ja", "ko", "zh-TW", anything else English):
    // Key[ll_CC], then Key[ll], then Key.
    std::optional<std::string> localized(const std::string& key, std::string_view lang) const;
    bool boolean(const std::string& key) const;  // "true" only
    // A ";"-separated list, empty items dropped.
    std::vector<std::string> list(const std::string& key) const;
    bool empty() const { return values_.empty(); }

private:
    std::map<std::string, std::string, std::less<>> values_;
};

// The words of an Exec value as the format quotes them (double quotes, backslash escapes inside),
// field codes (%f, %U, ...) dropped.
std::vector<std::string> exec_words(std::string_view exec);

// The program an Exec value starts: its first word, after an `env` and its VAR=value words.
std::string exec_program(std::string_view exec);

// The desktop shown as running: XDG_CURRENT_DESKTOP's ":"-separated names.
std::vector<std::string> current_desktops(const platform::Environment& environment);

// Whether the entry is for the current desktop by its OnlyShowIn and NotShowIn lists.
bool shown_in(const DesktopEntry& entry, const std::vector<std::string>& desktops);

}  // namespace pocavel::apps::xdg
