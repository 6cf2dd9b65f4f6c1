#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pocavel::apps::bundles {

// A directory entry counts as an application bundle by its name alone: longer than three bytes and
// ending in ".app" (case-sensitive). Its type is not examined.
bool is_bundle_name(std::string_view file_name);

// The application name of a bundle file name: ".app" removed from the end as often as it occurs.
std::string app_name_of(std::string_view file_name);

// The top-level dictionary of a property list file, XML or binary, parsed in-process. A file that
// cannot be read or parsed, or whose root is not a dictionary, has no values.
class PropertyList {
public:
    static PropertyList load(const std::string& file);

    // One top-level string, trimmed. Absent when the key is missing, the value is not a string, or
    // the trimmed value is empty or contains "does not exist" (what the command-line reader prints
    // for a missing key).
    std::optional<std::string> string(const char* key) const;

private:
    std::shared_ptr<void> root_;
};

// The information file of a bundle: bundle + "/Contents/Info.plist".
std::string info_plist_of(std::string_view bundle_path);

}  // namespace pocavel::apps::bundles
