// Put-back benchmark: restore_items of 500 trashed folders against a Python loop that renames the
// same 500 items back and removes their notes (os.rename, os.unlink), timed inside Python so its
// start-up is not counted. Also times the parts of restore_items.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "timing.hpp"
#include "places/call.hpp"
#include "core/process.hpp"
#include "platform/trash.hpp"
#include "storage/delete.hpp"
#include "storage/restore.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 500;
constexpr int kRuns = 3;

// 500 folders made and moved to the Trash by the program, as a cleanup leaves them.
std::vector<std::string> trashed_folders(const fs::path& home, const std::string& round) {
    // Both the Trash and the caches folder are emptied, so each round trashes exactly kItems fresh
    // folders.
    fs::remove_all(home / ".local/share/Trash");
    fs::remove_all(home / "Library/Caches");
    auto paths = pocavel::bench::small_folders(home / "Library/Caches", round, kItems);
    (void)pocavel::storage::delete_items(paths, "en", pocavel::places::process_call());
    return paths;
}

// Reads tab-separated rows of item, note and original path. It times only the rename-and-unlink
// loop and prints the elapsed seconds.
constexpr const char* kPythonLoop = R"(import os, sys, time
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
start = time.perf_counter()
for item, note, original in rows:
    os.rename(item, original)
    os.unlink(note)
print(time.perf_counter() - start)
)";

}  // namespace

int main() {
    fs::path home = pocavel::bench::scratch("restore");
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const fs::path script = home / "loop.py";
    const fs::path rows = home / "rows.tsv";
    std::ofstream(script) << kPythonLoop;

    std::vector<double> python;
    for (int run = 0; run < kRuns; ++run) {
        trashed_folders(home, "py" + std::to_string(run));
        auto listed = pocavel::platform::list_trash();
        std::ofstream out(rows);
        for (const auto& e : *listed) {
            // The note path is built from the item path: …/files/x becomes …/info/x.trashinfo, two
            // levels up and into info.
            const std::string note = fs::path(e.uri).parent_path().parent_path() / "info" /
                                     (fs::path(e.uri).filename().string() + ".trashinfo");
            // An entry without an original path is written with an empty third field.
            out << e.uri << '\t' << note << '\t' << e.original_path.value_or("") << '\n';
        }
        // Closing flushes the rows to disk before python3 reads the file.
        out.close();
        auto ran = pocavel::process::run("python3", {script.string(), rows.string()});
        // The script's printed seconds are parsed. A failed run is recorded as 0.0.
        python.push_back(ran ? std::atof(ran->stdout_text.c_str()) : 0.0);
    }

    std::vector<double> ours, listing;
    std::size_t back = 0;
    for (int run = 0; run < kRuns; ++run) {
        auto paths = trashed_folders(home, "ours" + std::to_string(run));
        // Listing is timed alone, on the same freshly filled Trash, before the timed restore.
        listing.push_back(pocavel::bench::seconds([] { (void)pocavel::platform::list_trash(); }));
        ours.push_back(pocavel::bench::seconds([&] {
            back = 0;
            // back is reset in each run, so the printed count is from the last run.
            auto results = pocavel::storage::restore_items(paths, pocavel::places::process_call());
            if (results) {
                for (const auto& r : *results) back += r.success;
            }
        }));
    }
    const double py = pocavel::bench::median(python), mine = pocavel::bench::median(ours);
    std::printf("restore_items of %d folders (%zu put back): %.3f s; a Python loop of os.rename and os.unlink over the "
                "same: %.3f s; ratio %.2f\n",
                kItems, back, mine, py, mine / py);
    std::printf("  parts: listing the Trash (%d notes) %.3f s\n", kItems, pocavel::bench::median(listing));

    fs::remove_all(home);
    return 0;
}
