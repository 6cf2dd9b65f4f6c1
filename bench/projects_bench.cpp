// scan_projects of a home with 300 projects, each with a node_modules of 2,000 small files, against
// the same search done by hand: `find HOME -name node_modules -prune -type d`, then `du -sk` of each
// folder found. npkill, which does this search, runs only as an interactive screen in its published
// release (0.12), and its search ends as soon as its workers' queues look empty for a moment, which
// on two cores leaves folders out, so it is no reference for what must be found.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/text.hpp"
#include "places/call.hpp"
#include "projects/scan.hpp"
#include "timing.hpp"

namespace fs = std::filesystem;
using pocavel::bench::median_seconds;

namespace {

constexpr int kProjects = 300;
constexpr int kPackages = 100;
constexpr int kFilesPerPackage = 20;

void small_file(const std::string& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, "module.exports = 1;\n", 20);
    ::close(fd);
}

}  // namespace

int main() {
    fs::path root = pocavel::bench::scratch("projects");
    fs::path home = root / "home";
    std::printf("making %d projects of %d files each...\n", kProjects, kPackages * kFilesPerPackage);
    for (int p = 0; p < kProjects; ++p) {
        fs::path project = home / ("group" + std::to_string(p % 10)) / ("project-" + std::to_string(p));
        fs::create_directories(project / "src");
        small_file((project / "package.json").string());
        small_file((project / "src/index.js").string());
        for (int k = 0; k < kPackages; ++k) {
            fs::path package = project / "node_modules" / ("pkg-" + std::to_string(k));
            fs::create_directories(package);
            small_file((package / "package.json").string());
            for (int f = 1; f < kFilesPerPackage; ++f) small_file((package / (std::to_string(f) + ".js")).string());
        }
    }
    setenv("HOME", home.c_str(), 1);
    setenv("POCAVEL_HOME_LAYOUT", "xdg", 1);

    std::size_t found = 0;
    double scan = median_seconds(3, [&] {
        found = pocavel::projects::scan_projects(std::nullopt, "en", pocavel::places::process_call()).value().size();
    });

    std::vector<std::string> folders;
    double by_hand = median_seconds(3, [&] {
        auto listed = pocavel::process::run("find", {home.string(), "-name", "node_modules", "-prune", "-type", "d"});
        folders = pocavel::text::split_lines(listed ? listed->stdout_text : std::string());
        for (const auto& folder : folders) (void)pocavel::process::run("du", {"-sk", folder});
    });
    double one_du = median_seconds(3, [&] {
        auto listed = pocavel::process::run("find", {home.string(), "-name", "node_modules", "-prune", "-type", "d"});
        auto list = pocavel::text::split_lines(listed ? listed->stdout_text : std::string());
        list.insert(list.begin(), "-sk");
        (void)pocavel::process::run("du", list);
    });

    std::printf("scan_projects, %d projects of %d files (%zu found): %.3f s; find + du -sk of each of the %zu "
                "folders: %.3f s; ratio %.2f (goal <= 0.5)\n",
                kProjects, kPackages * kFilesPerPackage, found, scan, folders.size(), by_hand, scan / by_hand);
    std::printf("against find + one du -sk of all of them: %.3f s; ratio %.2f\n", one_du, scan / one_du);
    fs::remove_all(root);
    return 0;
}
