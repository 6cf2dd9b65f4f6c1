/*
 * Test helpers: build-time locations of the binary and modules, scoped environment variables,
 * self-removing temporary folders, file writers, du measurements and child processes. run_command
 * runs a program with stdin from /dev/null and captures its stdout and stderr through files in a
 * private TempDir; run_pocavel and du_bytes build on it. start_background instead hands back a
 * pipe on the child's stdout, which read_line consumes one line at a time.
 */
#include "support/fixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/text.hpp"

// Children get environ, so they see any setenv or unsetenv done by ScopedEnv.
extern char** environ;

namespace pocavel::testing {

const std::string& pocavel_binary() {
    static const std::string path = POCAVEL_BINARY;
    return path;
}

const std::string& fakes_bin() {
    static const std::string path = POCAVEL_FAKES_BIN;
    return path;
}

std::string installed_window_module_dir() { return POCAVEL_WINDOW_MODULE_DIR; }

std::string stray_window_module(const std::string& kind) {
    return std::string(POCAVEL_STRAY_MODULES) + "/" + kind + "/pocavel-window.so";
}

// The earlier value is saved before changing anything, so the destructor can restore it; a nullopt
// value unsets the variable.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

// A variable absent before is unset again. Two ScopedEnv objects on the same name must end in
// reverse order to restore correctly.
ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pocavel-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the buffer is passed writable.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Other users (the unprivileged test user) must be able to reach the tree.
    fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are added so remove_all can empty folders that a test locked. Symlinks are
    // skipped because permissions follows them to their targets, and error codes keep the
    // destructor from throwing.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // A second pass: folders that were unreadable are readable now.
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

TempHome::TempHome() : home_("HOME", path().string()) {}

// The fakes folder goes first in PATH, so its tools win over the system ones; "/usr/bin:/bin" is
// used when PATH is unset.
FakeToolsOnPath::FakeToolsOnPath()
    : path_("PATH", fakes_bin() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")) {}

void write_file(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_sized(const fs::path& file, std::size_t size) {
    // Non-zero bytes so no file system stores it sparsely.
    write_file(file, std::string(size, 'x'));
}

std::vector<std::string> as_nobody() {
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

std::optional<std::uint64_t> du_bytes(const std::string& path, bool nobody) {
    std::vector<std::string> argv = nobody ? as_nobody() : std::vector<std::string>{};
    // -sk makes du print KiB followed by the path, so the first field times 1024 gives bytes. A
    // failed run or an unparsable field gives nullopt.
    argv.insert(argv.end(), {"du", "-sk", path});
    auto run = run_command(argv);
    if (run.exit_code != 0) return std::nullopt;
    unsigned long long kib = 0;
    auto fields = text::split_whitespace(run.out);
    if (fields.empty() || !text::parse_u64(fields.front(), kib)) return std::nullopt;
    return kib * 1024;
}

namespace {
// Starts argv[0] through PATH with the given file actions, which it consumes.
int spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t& fa, pid_t& pid) {
    // posix_spawnp needs non-const char pointers; the strings outlive the call. The file actions
    // are destroyed here whatever happens, so callers must not destroy them again.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc;
}
}  // namespace

CliRun run_command(const std::vector<std::string>& argv) {
    TempDir io;
    std::string out_path = (io.path() / "out").string();
    std::string err_path = (io.path() / "err").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    pid_t pid = 0;
    int rc = spawn(argv, fa, pid);
    CliRun run;
    // If the spawn fails, the CliRun is returned without waiting or reading any output.
    if (rc != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

Background start_background(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The dup2 copy on fd 1 loses O_CLOEXEC in the child, while both original pipe ends close at
    // exec.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    pid_t pid = 0;
    int rc = spawn(argv, fa, pid);
    // The parent closes its write end so that reads see end-of-file once the child exits. The
    // caller owns the returned read end and pid.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return {pid, fds[0]};
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

CliRun run_pocavel(const std::vector<std::string>& args) {
    std::vector<std::string> argv{pocavel_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
}

}  // namespace pocavel::testing
