#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pocavel::testing {

namespace fs = std::filesystem;

// The built program and the folder of fake tools, as the build names them. Kept out of the
// compile flags of every test so a test's object does not depend on where the tree is built.
const std::string& pocavel_binary();
const std::string& fakes_bin();
// Where the installed layout keeps the window module, below the prefix ("lib/.../pocavel").
std::string installed_window_module_dir();
// A window module that does not belong to the program: "other_version" or "old_interface".
std::string stray_window_module(const std::string& kind);

// Sets an environment variable for the lifetime of the object, restoring the old value after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh temporary folder, removed with everything in it at the end (permissions restored first).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

// A temporary HOME: HOME points at it while the object lives.
class TempHome : public TempDir {
public:
    TempHome();

private:
    ScopedEnv home_;
};

// A temporary HOME whose XDG base folders are their defaults below it (the XDG_*_HOME variables unset).
class TempXdgHome : public TempHome {
private:
    ScopedEnv cache_{"XDG_CACHE_HOME", std::nullopt};
    ScopedEnv config_{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv data_{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv state_{"XDG_STATE_HOME", std::nullopt};
};

// Puts tests/fakes/bin first on PATH while the object lives.
class FakeToolsOnPath {
public:
    FakeToolsOnPath();

private:
    ScopedEnv path_;
};

// Writes `bytes` to `file`, creating parent folders.
void write_file(const fs::path& file, const std::string& bytes);
std::string read_file(const fs::path& file);
// A file of `size` bytes of data, so du sees real blocks.
void write_sized(const fs::path& file, std::size_t size);

struct CliRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the built `pocavel` binary with the given arguments (no shell), optionally as another user
// through setpriv, with the current environment.
CliRun run_pocavel(const std::vector<std::string>& args);
CliRun run_command(const std::vector<std::string>& argv);

// A program started in the background (through PATH, no shell) with its standard output on a pipe
// the test reads; the caller stops and reaps it.
struct Background {
    pid_t pid = -1;
    int out_fd = -1;
};
Background start_background(const std::vector<std::string>& argv);
// Reads up to the next line feed (which is dropped), or to end of file.
std::string read_line(int fd);

// Prefix that runs a command as the unprivileged user "nobody" (CI runs as root and reads everything).
std::vector<std::string> as_nobody();

// What the real `du -sk` says of `path`, in bytes, or nothing when it exits with an error.
std::optional<std::uint64_t> du_bytes(const std::string& path, bool as_nobody = false);

}  // namespace pocavel::testing
