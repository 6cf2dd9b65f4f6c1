/*
 * Parses key-file text line by line into a map of groups, each a map of key to raw value, and
 * answers lookups with an empty group or value when anything is missing.
 */
#include "core/key_file.hpp"

namespace pocavel {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

KeyFile KeyFile::parse(std::string_view text) {
    KeyFile file;
    Group* group = nullptr;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // Consumes the line and its newline; the last line need not end in one.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // A header without its closing bracket sets group to null, so its keys are skipped
            // until the next good header; a repeated header reopens the same group and adds to it.
            group = line.back() == ']' ? &file.groups_[std::string(line.substr(1, line.size() - 2))] : nullptr;
            continue;
        }
        auto eq = line.find('=');
        if (group == nullptr || eq == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, eq));
        // A line such as "=x", whose key trims to nothing, is dropped.
        if (!key.empty()) group->try_emplace(std::string(key), std::string(trimmed(line.substr(eq + 1))));
    }
    return file;
}

const KeyFile::Group& KeyFile::group(std::string_view name) const {
    static const Group none;
    auto it = groups_.find(name);
    return it == groups_.end() ? none : it->second;
}

std::string KeyFile::value(std::string_view group_name, std::string_view key) const {
    const Group& g = group(group_name);
    auto it = g.find(key);
    return it == g.end() ? std::string() : it->second;
}

}  // namespace pocavel
