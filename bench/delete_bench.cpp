// Deletion benchmark: delete_items of 500 small folders against `gio trash` of the same 500 in one
// call, as a desktop session runs it (on a session bus, where GIO uses the desktop's GVfs when it is
// installed, as on Debian's desktops). Also times the parts of delete_items, to show what dominates.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "timing.hpp"
#include "core/process.hpp"
#include "places/call.hpp"
#include "platform/trash.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "storage/sizing.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 500;
constexpr int kRuns = 3;

// Each run starts from an empty Trash and freshly made folders; only the measured call is timed.
template <class F>
double median_seconds(const fs::path& home, const std::string& label, F&& f) {
    std::vector<double> t;
    for (int run = 0; run < kRuns; ++run) {
        fs::remove_all(home / ".local/share/Trash");
        auto paths = pocavel::bench::small_folders(home / "Library/Caches", label + std::to_string(run), kItems);
        // The new folders reach the disk before the clock starts: the program syncs the Trash's
        // notes once per request, which must not be charged with writing out the fixture.
        ::sync();
        t.push_back(pocavel::bench::seconds([&] { f(paths); }));
    }
    return pocavel::bench::median(t);
}

}  // namespace

int main(int, char** argv) {
    // Without a session bus of its own the benchmark starts one, as a desktop has.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        ::execlp("dbus-run-session", "dbus-run-session", "--", argv[0], static_cast<char*>(nullptr));
    }
    fs::path home = pocavel::bench::scratch("delete");
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");

    double gio = median_seconds(home, "gio", [](const std::vector<std::string>& paths) {
        std::vector<std::string> args{"trash", "--"};
        args.insert(args.end(), paths.begin(), paths.end());
        (void)pocavel::process::run("gio", args);
    });
    std::size_t moved = 0;
    double ours = median_seconds(home, "ours", [&](const std::vector<std::string>& paths) {
        moved = 0;
        auto results = pocavel::storage::delete_items(paths, "en", pocavel::places::process_call());
        for (const auto& r : *results) moved += r.success;
    });
    std::printf("delete_items of %d folders (%zu moved): %.3f s; gio trash of the same in one call: %.3f s; "
                "ratio %.2f\n",
                kItems, moved, ours, gio, ours / gio);

    double sizing = median_seconds(home, "size", [](const std::vector<std::string>& paths) {
        for (const auto& p : paths) (void)pocavel::storage::get_dir_size(p);
    });
    double trashing = median_seconds(home, "trash", [](const std::vector<std::string>& paths) {
        for (const auto& p : paths) {
            auto pinned = pocavel::platform::pin_item(p);
            struct stat st{};
            if (!pinned || ::fstatat(pinned->parent.get(), pinned->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            (void)pocavel::platform::move_to_trash({pinned->parent.get(), pinned->name, st.st_dev, st.st_ino, p});
        }
        (void)pocavel::platform::sync_trash_notes();
    });
    // delete_items records each item as soon as it is decided (one journal write) and rewrites the
    // log once at the end.
    double logging = median_seconds(home, "log", [](const std::vector<std::string>& paths) {
        const auto call = pocavel::places::process_call();
        pocavel::storage::DeletionLogRecorder log("2025-01-01 00:00:00", pocavel::Lang::en, call);
        for (const auto& p : paths) log.record({p, true, 4096, std::nullopt});
        log.finish();
    });
    std::printf("  parts: sizing (one walk per item) %.3f s, moves to the Trash (notes synced once) %.3f s, log "
                "(one journal write per item, one rewrite) %.3f s\n",
                sizing, trashing, logging);

    fs::remove_all(home);
    return 0;
}
