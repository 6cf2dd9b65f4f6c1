// Application usage scan on 200 generated bundles (XML and binary information files, nested
// content) against sizing the same bundles with `du -sk` one after another.
#include <plist/plist.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/app_usage.hpp"
#include "timing.hpp"
#include "core/process.hpp"
#include "places/call.hpp"

namespace fs = std::filesystem;
using pocavel::bench::median_seconds;

namespace {


// Builds an Info.plist in memory with libplist and returns its serialized bytes. The 20 document
// types pad the file, so parsing it costs something real.
std::string info_plist(int i, bool binary) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(("com.example.app" + std::to_string(i)).c_str()));
    plist_dict_set_item(dict, "CFBundleGetInfoString", plist_new_string("Example 1.0"));
    plist_dict_set_item(dict, "CFBundleVersion", plist_new_string("1.0"));
    plist_t types = plist_new_array();
    for (int k = 0; k < 20; ++k) plist_array_append_item(types, plist_new_string(("public.type" + std::to_string(k)).c_str()));
    plist_dict_set_item(dict, "CFBundleDocumentTypes", types);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary) {
        plist_to_bin(dict, &bytes, &length);
    } else {
        plist_to_xml(dict, &bytes, &length);
    }
    // The length is passed explicitly because binary plists contain NUL bytes. The copy is made
    // before the buffer is freed with the free function that matches its format.
    std::string out(bytes, length);
    if (binary) {
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml_free(bytes);
    }
    // Freeing the dictionary also frees the strings and array added to it, because libplist
    // containers own the items set into them.
    plist_free(dict);
    return out;
}

}  // namespace

int main() {
    fs::path root = pocavel::bench::scratch("app-usage");
    fs::path apps = root / "Applications";
    std::vector<std::string> bundles;
    for (int i = 0; i < 200; ++i) {
        fs::path bundle = apps / ("Example " + std::to_string(i) + ".app");
        fs::create_directories(bundle / "Contents/MacOS");
        // Odd i gives a binary plist and even i gives XML, so there are 100 of each. The stream
        // opens in binary mode so the bytes are written unchanged.
        std::ofstream(bundle / "Contents/Info.plist", std::ios::binary) << info_plist(i, i % 2 == 1);
        // Executable filler of 20,000 + 100·i bytes: 20,000 for bundle 0 and 39,900 for bundle
        // 199.
        std::ofstream(bundle / "Contents/MacOS/binary") << std::string(20000 + i * 100, 'x');
        // Four nested folders of five 3,000-byte files each, so every bundle carries 20 extra
        // files and 60,000 bytes that must be walked to size it.
        for (int d = 0; d < 4; ++d) {
            fs::path dir = bundle / "Contents/Resources" / ("dir" + std::to_string(d)) / "nested";
            fs::create_directories(dir);
            for (int f = 0; f < 5; ++f) std::ofstream(dir / std::to_string(f)) << std::string(3000, 'y');
        }
        bundles.push_back(bundle.string());
    }
    setenv("POCAVEL_SYSTEM_ROOT", root.c_str(), 1);
    // A fixed "now" is used, so every run computes ages against the same instant.
    const std::int64_t now = 1750000000;

    double sequential = median_seconds(3, [&] {
        // One du process per bundle, each started only after the previous one finishes.
        for (const auto& b : bundles) (void)pocavel::process::run("du", {"-sk", b});
    });

    // As on this machine: no Spotlight tool, so every date is unknown.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The ratio is taken against the sequential du time. The printed worker count shows how much
    // parallelism the scan had.
    double scan = median_seconds(3, [&] { (void)pocavel::apps::scan_app_usage_at(pocavel::places::process_call(), now); });
    std::printf("scan_app_usage of 200 bundles (%zu workers): %.3f s; 200 sequential du -sk: %.3f s; ratio %.2f "
                "(goal < 0.8)\n",
                pocavel::apps::app_usage_parallelism(), scan, sequential, scan / sequential);

    // With a Spotlight stand-in (a shell script) started once per bundle, as on a Mac.
    const fs::path fakes = fs::path(__FILE__).parent_path().parent_path() / "tests/fakes/bin";
    // The tests' bin directory is prepended, so its mdls is found before any system program for
    // the second scan only.
    setenv("PATH", (fakes.string() + ":" + path).c_str(), 1);
    double with_mdls = median_seconds(3, [&] { (void)pocavel::apps::scan_app_usage_at(pocavel::places::process_call(), now); });
    std::printf("  with a stand-in mdls per bundle: %.3f s; ratio %.2f\n", with_mdls, with_mdls / sequential);
    // PATH is restored to the saved value. If PATH was unset at start, it is now "/usr/bin:/bin"
    // rather than unset.
    setenv("PATH", path.c_str(), 1);

    fs::remove_all(root);
    return 0;
}
