#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace pocavel::process {

struct Output {
    std::string stdout_text;  // decoded as UTF-8 with replacement
    int exit_code = -1;       // -1 when the tool did not exit normally (killed by a signal)
    bool success() const { return exit_code == 0; }
};

// Starts `tool` by name through PATH with every argument its own string (no shell), reads its
// standard output to the end, discards standard error, and waits for it.
// Fails only when the tool cannot be started; the error is the system error's text.
Result<Output> run(const std::string& tool, const std::vector<std::string>& args);

// How long a tool that may hang (a client waiting for a daemon) may take, and how much of its
// output is read.
struct Bounds {
    std::chrono::milliseconds timeout{5000};
    std::size_t max_bytes = 1024 * 1024;
};

inline constexpr const char* kTimedOut = "timed out";
inline constexpr const char* kTooMuchOutput = "too much output";

// `run` within `bounds`: the tool runs in a process group of its own, and the whole group is
// killed when it takes longer than the timeout (failing with kTimedOut) or writes more than
// max_bytes (failing with kTooMuchOutput), so nothing it started is left behind holding the pipe.
Result<Output> run_bounded(const std::string& tool, const std::vector<std::string>& args, Bounds bounds);

// Starts `tool` the same way but does not wait for it; the child is reaped in the background.
Result<void> start_detached(const std::string& tool, const std::vector<std::string>& args);

// Starts `tool` the same way, with the signals this program blocks or handles back at their
// defaults, and hands the child's id to the caller, who owns it: `has_ended` and
// `interrupt_and_wait` reap it.
Result<int> start(const std::string& tool, const std::vector<std::string>& args);

// Whether the child `pid` (started by `start`) has ended; an ended child is reaped.
bool has_ended(int pid);

// Sends SIGINT to the child `pid` and waits until it ends, which for a recorder means its file is
// complete. One that is still running after `grace` is killed. Fails only when the signal cannot
// be sent; the error is the system error's text.
Result<void> interrupt_and_wait(int pid, std::chrono::milliseconds grace);

// Whether `run` would find `tool`: an executable file of that name in a folder of PATH.
bool on_search_path(const std::string& tool);

}  // namespace pocavel::process
