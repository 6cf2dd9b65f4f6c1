// The usage scan on the xdg home layout: 300 desktop entries and a dpkg database of 2,000
// installed packages (each with its file list), compared with reading those 300 entries and dpkg's
// status file once, the least any scan of them must do.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "apps/app_usage.hpp"
#include "timing.hpp"
#include "places/call.hpp"

namespace fs = std::filesystem;
using pocavel::bench::median_seconds;

namespace {

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main() {
    const fs::path root = pocavel::bench::scratch("usage-xdg");
    const fs::path home = root / "home";
    const fs::path entries = root / "usr/share/applications";
    const fs::path info = root / "var/lib/dpkg/info";
    fs::create_directories(entries);
    fs::create_directories(info);
    fs::create_directories(root / "usr/bin");
    fs::create_directories(home);

    std::string status;
    std::vector<fs::path> entry_files;
    std::vector<std::pair<fs::path, int>> nameless;  // entries whose id and program name no package
    for (int p = 0; p < 2000; ++p) {
        const std::string name = "package" + std::to_string(p);
        fs::create_directories(root / "usr/lib" / name);
        std::string list = "/.\n/usr\n/usr/lib\n/usr/lib/" + name + "\n";
        for (int f = 0; f < 8; ++f) {
            const std::string file = "/usr/lib/" + name + "/part" + std::to_string(f);
            std::ofstream(root / file.substr(1)) << std::string(2000 + f * 100, 'x');
            list += file + "\n";
        }
        if (p < 300) {
            // Two entries in three are named after their package, most others after their program
            // (org.gnome.Nautilus.desktop starts nautilus); one in ten names its package only
            // through its icon. The second figure gives those a generic icon, so that they say
            // nothing of their package (as vim.desktop of vim-common) and every file list is read.
            const std::string id = p % 3 == 2 ? "org.example.App" + std::to_string(p) : name;
            const std::string program = p % 10 == 5 ? "tool" + std::to_string(p) : name;
            const fs::path entry = entries / (id + ".desktop");
            std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=App " << p << "\nName[ja]=アプリ " << p
                                 << "\nComment=Does things\nExec=" << program << " %U\nIcon=" << name
                                 << "\nCategories=Utility;\n";
            entry_files.push_back(entry);
            if (id != name && program != name) nameless.push_back({entry, p});
            list += "/usr/share/applications/" + id + ".desktop\n/usr/bin/" + name + "\n";
            std::ofstream(root / "usr/bin" / name) << "#!/bin/sh\n";
            fs::permissions(root / "usr/bin" / name, fs::perms::owner_all);
        }
        std::ofstream(info / (name + ":amd64.list")) << list;
        status += "Package: " + name + "\nStatus: install ok installed\nPriority: optional\nSection: misc\n"
                  "Installed-Size: 100\nMaintainer: Someone <someone@example.com>\nArchitecture: amd64\n"
                  "Version: 1.0-1\nDepends: libc6 (>= 2.34)\nDescription: package number " + std::to_string(p) +
                  "\n A longer description of the package,\n over two lines.\n\n";
    }
    std::ofstream(root / "var/lib/dpkg/status") << status;

    setenv("POCAVEL_SYSTEM_ROOT", root.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("POCAVEL_HOME_LAYOUT", "xdg", 1);
    setenv("PATH", "/usr/bin", 1);
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_DATA_HOME");

    std::size_t bytes = 0;
    double reference = median_seconds(5, [&] {
        bytes = slurp(root / "var/lib/dpkg/status").size();
        for (const auto& e : entry_files) bytes += slurp(e).size();
    });
    std::size_t apps = 0;
    double scan = median_seconds(5, [&] { apps = pocavel::apps::scan_app_usage_at(pocavel::places::process_call(), 1750000000, "ja").size(); });
    std::printf("scan_app_usage (xdg), 300 desktop entries / 2,000 packages (%zu applications): %.4f s; reading the "
                "entries and dpkg's status once (%zu bytes): %.4f s; ratio %.2f (goal <= 3)\n",
                apps, scan, bytes, reference, scan / reference);

    for (const auto& [entry, p] : nameless) {
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=App " << p << "\nExec=tool" << p
                             << " %U\nIcon=applications-utilities\nCategories=Utility;\n";
    }
    double indexed = median_seconds(5, [&] { apps = pocavel::apps::scan_app_usage_at(pocavel::places::process_call(), 1750000000, "ja").size(); });
    std::printf("  with %zu of the entries naming nothing of their package (every file list read once): %.4f s; "
                "ratio %.2f\n",
                nameless.size(), indexed, indexed / reference);

    fs::remove_all(root);
    return 0;
}
