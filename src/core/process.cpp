/*
 * Starts external tools by name through posix_spawnp, with no shell and with standard input and
 * standard error on /dev/null. `spawn` builds the child's descriptors, signal set and process
 * group. `run` and `run_bounded` pass it the write end of a close-on-exec pipe, read the other end
 * to its close and then reap the child. `start_detached` reaps on a detached thread, while a pid
 * from `start` stays unreaped until `has_ended` or `interrupt_and_wait` collects it.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/env.hpp"
#include "core/path.hpp"
#include "core/text.hpp"

// Passed to posix_spawnp so every child inherits this process's environment.
extern char** environ;

namespace pocavel::process {

namespace {

// Owns the file actions so they are destroyed on every return from `spawn`; copying is deleted so
// the destructor never runs twice on one set.
struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

// The same ownership for the spawn attributes.
struct SpawnAttributes {
    posix_spawnattr_t attr{};
    SpawnAttributes() { posix_spawnattr_init(&attr); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// stdin and stderr go to /dev/null; stdout goes to `stdout_fd` (or /dev/null when it is -1). With
// `default_signals` the child starts with no signal blocked and SIGINT and SIGTERM at their default
// action, whatever the thread that starts it blocks or ignores, so that it can be interrupted.
Result<pid_t> spawn(const std::string& tool, const std::vector<std::string>& args, int stdout_fd,
                    bool default_signals = false, bool own_group = false) {
    // An argument with a NUL byte would reach the tool cut short, naming something else.
    if (tool.find('\0') != std::string::npos) return fail(path::error_text(EINVAL));
    for (const auto& a : args) {
        if (a.find('\0') != std::string::npos) return fail(path::error_text(EINVAL));
    }
    FileActions fa;
    // These actions run in the child, in the order added, before the tool starts; the parent's own
    // descriptors are untouched.
    posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) {
        // dup2's copy carries no close-on-exec flag, so descriptor 1 survives the exec while the
        // original pipe end, opened with O_CLOEXEC by the callers, closes.
        posix_spawn_file_actions_adddup2(&fa.actions, stdout_fd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&fa.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The tool's name becomes argv[0] and a null pointer ends the list, hence two slots beyond the
    // arguments; the pointers stay valid because the strings outlive the call.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    SpawnAttributes sa;
    if (default_signals) {
        sigset_t none;
        sigemptyset(&none);
        sigset_t interrupts;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGTERM);
        posix_spawnattr_setsigmask(&sa.attr, &none);
        posix_spawnattr_setsigdefault(&sa.attr, &interrupts);
        // The mask and default set above take effect only with these flags set.
        posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (own_group) {
        // Group 0 gives the child a group whose id is its own pid, which is what lets
        // `run_bounded` signal -pid.
        posix_spawnattr_setpgroup(&sa.attr, 0);
        posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP);
    }

    pid_t pid = 0;
    // posix_spawnp returns its error number rather than setting errno, so `rc` itself is turned
    // into text.
    int rc = posix_spawnp(&pid, tool.c_str(), &fa.actions, &sa.attr, argv.data(), environ);
    if (rc != 0) return fail(path::error_text(rc));
    return pid;
}

// Retries only on EINTR; -1 stands both for a failed wait (not a child, already reaped) and for a
// child ended by a signal.
int wait_exit_code(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Result<Output> run(const std::string& tool, const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec keeps the pipe's write end out of children started at the same time on other
    // threads; otherwise our read would not see end-of-file until they exit too.
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(path::error_text(errno));
    auto pid = spawn(tool, args, fds[1]);
    // The parent's copy of the write end must go now, or the read below would never see
    // end-of-file.
    close(fds[1]);
    if (!pid) {
        close(fds[0]);
        return fail(pid.error());
    }
    std::string raw;
    char buf[65536];
    for (;;) {
        // Any read error other than EINTR stops reading, keeping what arrived so far, just as
        // end-of-file does.
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            raw.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    Output out;
    // Reaped only after the pipe is drained: waiting first could stall forever on a child blocked
    // writing into a full pipe.
    out.exit_code = wait_exit_code(*pid);
    out.stdout_text = text::lossy_utf8(raw);
    return out;
}

Result<Output> run_bounded(const std::string& tool, const std::vector<std::string>& args, Bounds bounds) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(path::error_text(errno));
    // A group of its own, signals left as inherited.
    auto pid = spawn(tool, args, fds[1], false, true);
    close(fds[1]);
    if (!pid) {
        close(fds[0]);
        return fail(pid.error());
    }
    const auto deadline = std::chrono::steady_clock::now() + bounds.timeout;
    std::string raw;
    const char* failure = nullptr;
    char buf[65536];
    for (;;) {
        // Rounded down to whole milliseconds, so less than 1 ms left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = kTimedOut;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Capped at one second per wait: with the default 5000 ms the deadline is rechecked at
        // least every second. A poll timeout or EINTR loops back to that check; any other poll
        // error ends reading like end-of-file.
        int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            raw.append(buf, static_cast<std::size_t>(n));
            // Checked after appending: exactly max_bytes is accepted, one byte more fails, and the
            // partial output is dropped.
            if (raw.size() > bounds.max_bytes) {
                failure = kTooMuchOutput;
                break;
            }
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    if (failure != nullptr) {
        // Its whole group: a script's children would otherwise go on after it.
        ::kill(-*pid, SIGKILL);
        // Reaped after the kill so no zombie is left.
        wait_exit_code(*pid);
        return fail(failure);
    }
    // The output ended; a tool that then lingers is still bounded by what is left of the time.
    int status = 0;
    for (;;) {
        // Polled every 10 ms rather than blocking, so the deadline still applies to a child that
        // closed its output but keeps running.
        pid_t r = waitpid(*pid, &status, WNOHANG);
        if (r == *pid) break;
        // A failed wait returns without killing anything.
        if (r < 0 && errno != EINTR) return fail(path::error_text(errno));
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-*pid, SIGKILL);
            wait_exit_code(*pid);
            return fail(kTimedOut);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Output out;
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.stdout_text = text::lossy_utf8(raw);
    return out;
}

Result<void> start_detached(const std::string& tool, const std::vector<std::string>& args) {
    auto pid = spawn(tool, args, -1);
    if (!pid) return fail(pid.error());
    // The thread blocks in waitpid only so that the child does not stay a zombie; its exit code is
    // discarded.
    std::thread([p = *pid] { wait_exit_code(p); }).detach();
    return {};
}

Result<int> start(const std::string& tool, const std::vector<std::string>& args) {
    // Signals reset to their defaults, but no group of its own, so the child shares this process's
    // group.
    auto pid = spawn(tool, args, -1, true);
    if (!pid) return fail(pid.error());
    return static_cast<int>(*pid);
}

bool has_ended(int pid) {
    int status = 0;
    pid_t r = 0;
    do {
        // WNOHANG yields 0 while the child runs, its pid when reaped now, and -1 (ECHILD) when it
        // is not, or no longer, our child.
        r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Not our child any more (reaped already): it has ended too.
    return r != 0;
}

Result<void> interrupt_and_wait(int pid, std::chrono::milliseconds grace) {
    // A child that has already ended gets no signal and the call succeeds.
    if (has_ended(pid)) return {};
    if (::kill(pid, SIGINT) != 0) return fail(path::error_text(errno));
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!has_ended(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            wait_exit_code(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

bool on_search_path(const std::string& tool) {
    // Without PATH, starting a tool searches the C library's default list.
    const std::string dirs_value = env::raw("PATH").value_or("/bin:/usr/bin");
    std::string_view dirs = dirs_value;
    while (true) {
        auto colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        // An empty PATH entry means the current folder: "/usr/bin::/bin" tries "/usr/bin/x",
        // "./x", then "/bin/x".
        std::string candidate = path::join(dir.empty() ? std::string_view(".") : dir, tool);
        // access reports X_OK for a searchable folder too, so folders are excluded by the second
        // test.
        if (::access(candidate.c_str(), X_OK) == 0 && !path::is_dir(candidate)) return true;
        // The last entry, after the final colon, has been checked before the loop ends.
        if (colon == std::string_view::npos) return false;
        dirs.remove_prefix(colon + 1);
    }
}

}  // namespace pocavel::process
