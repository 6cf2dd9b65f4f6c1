// scan_space of a tree of 100,000 and of 500,000 files against `gdu -n -p` (Debian's gdu) on the
// same tree: wall time (median of 3 on a warm cache) and peak resident memory of each process.
// Both run as programs of their own, so each pays its own start and its memory is its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "timing.hpp"

extern char** environ;

namespace fs = std::filesystem;
using pocavel::bench::Clock;
using pocavel::bench::median;

namespace {

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Runs argv (through PATH) with its output thrown away; its time and its peak resident memory.
Run run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run r;
    auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return r;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.peak_kib = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Median time of three runs after a warm-up; the largest peak memory seen.
Run measure(const std::vector<std::string>& argv) {
    Run warm = run(argv);
    if (!warm.ok) return warm;
    std::vector<double> times;
    long peak = warm.peak_kib;
    for (int i = 0; i < 3; ++i) {
        Run r = run(argv);
        if (!r.ok) return r;
        times.push_back(r.seconds);
        peak = std::max(peak, r.peak_kib);
    }
    return {median(times), peak, true};
}

// `files` small files in folders of 100, ten folders to a group, groups below the top.
void make_tree(const fs::path& top, int files) {
    const char data[200] = {1};
    for (int i = 0; i < files; ++i) {
        fs::path folder = top / ("group-" + std::to_string(i / 1000)) / ("folder-" + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(folder);
        int fd = ::open((folder / ("file-" + std::to_string(i) + ".dat")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        0644);
        if (fd < 0) continue;
        (void)!::write(fd, data, sizeof data);
        ::close(fd);
    }
}

}  // namespace

int main() {
    const std::string program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "pocavel";
    const fs::path root = pocavel::bench::scratch("space");
    int status = 0;
    for (int files : {100'000, 500'000}) {
        const fs::path top = root / std::to_string(files);
        std::printf("making a tree of %d files...\n", files);
        std::fflush(stdout);
        make_tree(top, files);
        Run ours = measure({program, "call", "scan_space", "{\"path\":\"" + top.string() + "\"}"});
        Run gdu = measure({"gdu", "-n", "-p", top.string()});
        if (!ours.ok || !gdu.ok) {
            std::printf("scan_space %s, gdu %s: no comparison\n", ours.ok ? "ran" : "failed",
                        gdu.ok ? "ran" : "failed (is Debian's gdu installed?)");
            status = 1;
            continue;
        }
        std::printf("scan_space of %d files: %.3f s, peak %ld MiB; gdu -n -p: %.3f s, peak %ld MiB; time ratio %.2f "
                    "(goal <= 0.6), memory ratio %.2f (goal <= 0.33)\n",
                    files, ours.seconds, ours.peak_kib / 1024, gdu.seconds, gdu.peak_kib / 1024,
                    ours.seconds / gdu.seconds, static_cast<double>(ours.peak_kib) / static_cast<double>(gdu.peak_kib));
        std::fflush(stdout);
    }
    fs::remove_all(root);
    return status;
}
