#pragma once

#include <plist/plist.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/fixture.hpp"

namespace pocavel::testing {

// A fake system tree (/Applications, /System/Applications, /Library/...) that the code under test
// sees through POCAVEL_SYSTEM_ROOT while the object lives.
class SystemRoot : public TempDir {
public:
    SystemRoot() : root_("POCAVEL_SYSTEM_ROOT", str()) { fs::create_directories(apps()); }
    fs::path apps() const { return path() / "Applications"; }

private:
    ScopedEnv root_;
};

using PlistValues = std::map<std::string, std::string>;

inline std::string xml_plist(const PlistValues& values) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [k, v] : values) out += "\t<key>" + k + "</key>\n\t<string>" + v + "</string>\n";
    return out + "</dict>\n</plist>\n";
}

inline std::string binary_plist(const PlistValues& values) {
    plist_t dict = plist_new_dict();
    for (const auto& [k, v] : values) plist_dict_set_item(dict, k.c_str(), plist_new_string(v.c_str()));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(dict);
    return out;
}

// A bundle folder with an information file (when given) and `payload` bytes of content.
inline fs::path make_bundle(const fs::path& dir, const std::string& name, const std::string& info_plist,
                            std::size_t payload = 8192) {
    fs::path bundle = dir / name;
    fs::create_directories(bundle / "Contents/MacOS");
    if (!info_plist.empty()) write_file(bundle / "Contents/Info.plist", info_plist);
    write_sized(bundle / "Contents/MacOS/binary", payload);
    return bundle;
}

}  // namespace pocavel::testing
