// Deletion-log benchmark: 1,000 single-entry appends on a full (500-entry) log, as 1,000
// single-item requests make them, against the synced atomic replace of the same file alone (the floor every
// durable append pays) and against an unsynced replace (to show what the syncs cost).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "timing.hpp"
#include "places/call.hpp"
#include "platform/files.hpp"
#include "storage/deletion_log.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kAppends = 1000;

// Returns one successful DeleteResult for item-i, always with the same size of 123456, so every
// entry has the same shape and length.
std::vector<pocavel::types::DeleteResult> one_result(const fs::path& home, int i) {
    std::string item = (home / "Library/Caches/com.example.bench" / ("item-" + std::to_string(i))).string();
    return {{item, true, 123456, std::nullopt}};
}

}  // namespace

int main() {
    fs::path home = pocavel::bench::scratch("log");
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const std::string stamp = "2025-01-01 00:00:00";
    // Fills the log to kDeletionLogLimit entries first, so every timed append works on a log that
    // is already full.
    for (int i = 0; i < static_cast<int>(pocavel::storage::kDeletionLogLimit); ++i) {
        pocavel::storage::append_deletion_log(one_result(home, -i), stamp, pocavel::Lang::en, pocavel::places::process_call());
    }

    // Each iteration is a complete append_deletion_log call, one request per entry as the header
    // describes.
    double appends = pocavel::bench::seconds([&] {
        for (int i = 0; i < kAppends; ++i) pocavel::storage::append_deletion_log(one_result(home, i), stamp, pocavel::Lang::en, pocavel::places::process_call());
    });

    fs::path dir = home / "Library/Application Support/Pocavel";
    // The directory is the one the appends above wrote into. It fails to open only if they created
    // nothing there.
    auto dir_fd = pocavel::platform::open_dir(dir.string());
    if (!dir_fd) {
        std::fprintf(stderr, "cannot open %s\n", dir.c_str());
        return 1;
    }
    // Reads the log as it stands after the appends, so both reference loops rewrite a file of the
    // same size.
    const std::string text = [&] {
        std::string out;
        FILE* f = std::fopen((dir / "deletion_log.json").c_str(), "rb");
        char buf[65536];
        // The loop stops at end of file, or at once if the file could not be opened, which leaves
        // text empty.
        for (std::size_t n; f != nullptr && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        if (f != nullptr) std::fclose(f);
        return out;
    }();
    double synced = pocavel::bench::seconds([&] {
        // Each iteration replaces reference.json with the same contents, mode 0600, using the
        // synced atomic replace.
        for (int i = 0; i < kAppends; ++i) (void)pocavel::platform::write_atomically(dir_fd->get(), "reference.json", text, 0600);
    });
    double unsynced = pocavel::bench::seconds([&] {
        for (int i = 0; i < kAppends; ++i) {
            // The same replace without syncing: the temporary file is truncated, written, closed,
            // then renamed over reference.json.
            pocavel::platform::UniqueFd fd(::openat(dir_fd->get(), "reference.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            (void)pocavel::platform::write_all(fd.get(), text);
            fd.reset();
            ::renameat(dir_fd->get(), "reference.tmp", dir_fd->get(), "reference.json");
        }
    });

    std::printf("%d single-entry appends on a %zu-entry log (%zu bytes): %.3f s (%.2f ms each); the synced atomic "
                "replace of the same file alone: %.3f s; ratio %.2f\n",
                kAppends, pocavel::storage::kDeletionLogLimit, text.size(), appends, appends * 1000 / kAppends, synced,
                appends / synced);
    // The share is (synced − unsynced) / appends. For example, synced 2.0 s, unsynced 0.5 s and
    // appends 3.0 s give 50%.
    std::printf("  the same replace without fsync: %.3f s, so the two syncs are %.0f%% of an append\n", unsynced,
                100 * (synced - unsynced) / appends);

    fs::remove_all(home);
    return 0;
}
