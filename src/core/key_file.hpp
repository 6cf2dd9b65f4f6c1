#pragma once

#include <map>
#include <string>
#include <string_view>

namespace pocavel {

// A key file as the freedesktop.org formats write it (desktop entries, Flatpak's metadata and
// repository settings): "[Group]" lines, each followed by "key=value" lines. Blank lines and "#"
// comments are ignored, spaces around keys and values trimmed, and of a key given twice in one
// group the first is kept, as GLib's reader keeps it. A line before any group, or in a group whose
// header lacks its "]", belongs to no group. Values are raw: escapes are the format's to resolve.
class KeyFile {
public:
    using Group = std::map<std::string, std::string, std::less<>>;

    static KeyFile parse(std::string_view text);

    // Every group, by name.
    const std::map<std::string, Group, std::less<>>& groups() const { return groups_; }
    // The group's keys; none when there is no such group.
    const Group& group(std::string_view name) const;
    // The key's raw value in the group; empty when either is missing.
    std::string value(std::string_view group, std::string_view key) const;

private:
    std::map<std::string, Group, std::less<>> groups_;
};

}  // namespace pocavel
