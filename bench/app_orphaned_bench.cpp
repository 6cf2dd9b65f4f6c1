// Orphaned-data scan on 300 Application Support folders against 150 installed names, compared
// with a single `du -sk` of the same 300 folders.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/orphaned_data.hpp"
#include "timing.hpp"
#include "core/process.hpp"
#include "places/call.hpp"

namespace fs = std::filesystem;
using pocavel::bench::median_seconds;

namespace {


}  // namespace

int main() {
    fs::path root = pocavel::bench::scratch("orphaned");
    fs::path home = root / "home";
    fs::path support = home / "Library/Application Support";
    fs::create_directories(home / "Library/Preferences");
    std::vector<std::string> folders;
    for (int i = 0; i < 300; ++i) {
        // Folders are named "Vendor Orphan 1000" to "Vendor Orphan 1299", which share no words
        // with the installed bundles ("Installed Tool 0.app" to "Installed Tool 149.app").
        fs::path dir = support / ("Vendor Orphan " + std::to_string(1000 + i)) / "data";
        fs::create_directories(dir);
        // Ten files of 4000+i bytes each, so folder 0 holds 40,000 bytes and folder 299 holds
        // 42,990. No two folders have the same size.
        for (int f = 0; f < 10; ++f) std::ofstream(dir / std::to_string(f)) << std::string(4000 + i, 'x');
        // The vendor folder, the parent of "data", is recorded, so du sizes the same tree the scan
        // sees.
        folders.push_back(dir.parent_path().string());
        // Every third folder (i = 0, 3, …, 297, so 100 of them) also gets an empty lower-case
        // .plist in Preferences with the same name.
        if (i % 3 == 0) std::ofstream(home / "Library/Preferences" / ("vendor orphan " + std::to_string(1000 + i) + ".plist"));
    }
    for (int i = 0; i < 150; ++i) fs::create_directories(root / "Applications" / ("Installed Tool " + std::to_string(i) + ".app"));
    // Both variables are set before either measurement, so the scan runs against the generated
    // tree and not the real home.
    setenv("POCAVEL_SYSTEM_ROOT", root.c_str(), 1);
    setenv("HOME", home.c_str(), 1);

    std::vector<std::string> du_args{"-sk"};
    // All 300 folders go to a single du, so the reference pays for one process start.
    du_args.insert(du_args.end(), folders.begin(), folders.end());
    double single_du = median_seconds(3, [&] { (void)pocavel::process::run("du", du_args); });

    std::size_t groups = 0;
    // value() assumes the scan succeeded. groups is overwritten on each of the three runs, so the
    // printed count is from the last run.
    double scan = median_seconds(3, [&] { groups = pocavel::apps::scan_orphaned_data(pocavel::places::process_call()).value().size(); });
    std::printf("scan_orphaned_data, 300 folders / 150 installed names (%zu groups): %.3f s; one du -sk of the "
                "300 folders: %.3f s; ratio %.2f (goal <= 2)\n",
                groups, scan, single_du, scan / single_du);

    fs::remove_all(root);
    return 0;
}
