#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/result.hpp"
#include "platform/files.hpp"
#include "platform/http_client.hpp"
#include "platform/secret_store.hpp"
#include "platform/trash.hpp"

namespace pocavel::platform {

// The OS facilities a command uses, handed to it through the call context so that a test can put
// a fake or a fault-injecting wrapper in their place within the same process. The real ones are
// the default everywhere; nothing but tests ever swaps them.

// Starting system tools (du, df, xdg-open, ...).
class Processes {
public:
    virtual ~Processes() = default;
    virtual Result<process::Output> run(const std::string& tool, const std::vector<std::string>& args) const = 0;
    // A tool that may hang, stopped at its bounds (core/process.hpp).
    virtual Result<process::Output> run_bounded(const std::string& tool, const std::vector<std::string>& args,
                                                process::Bounds bounds) const = 0;
    virtual Result<void> start_detached(const std::string& tool, const std::vector<std::string>& args) const = 0;
    // A child the caller keeps (a screen recorder): started without waiting, later interrupted.
    virtual Result<int> start(const std::string& tool, const std::vector<std::string>& args) const = 0;
    // Interrupts the child `start` returned, unless it has ended already, and waits until it ends.
    virtual Result<void> interrupt(int child) const = 0;
};

// Handing things to the desktop: the errors are the system's description alone.
class Opener {
public:
    virtual ~Opener() = default;
    virtual Result<void> reveal(const std::string& path) const = 0;
    virtual Result<void> open_link(const std::string& url) const = 0;
    virtual Result<void> open_full_disk_access_settings() const = 0;
    virtual Result<void> open_folder(const std::string& path) const = 0;
};

// The user's Trash (see platform/trash.hpp for what a request carries).
class Trash {
public:
    virtual ~Trash() = default;
    // Leaves the restore note unsynced: sync_notes makes the notes of every move so far durable, so
    // a request of many items syncs once.
    virtual Result<std::string> move(const TrashRequest& request) const = 0;
    virtual Result<void> sync_notes() const = 0;
    virtual Result<std::vector<TrashEntry>> list() const = 0;
    virtual std::expected<void, RestoreFailure> restore(const std::string& uri, const std::string& destination) const = 0;
};

// The program's own files (the deletion log): a regular file read whole and a file replaced whole,
// both addressed below a folder the caller opened without following links (platform/files.hpp).
class Files {
public:
    virtual ~Files() = default;
    virtual SysResult<std::string> read_regular(int fd, std::uint64_t max_bytes) const = 0;
    virtual WriteResult write_atomically(int dir_fd, const std::string& name, std::string_view bytes,
                                         unsigned mode) const = 0;
};

// Wall-clock time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::time_t now() const = 0;
};

// The process's environment variables, as core/env.hpp reads them.
class Environment {
public:
    virtual ~Environment() = default;
    virtual Result<std::string> var(const char* name) const = 0;
    virtual std::optional<std::string> raw(const char* name) const = 0;
};

// The real environment of this process.
const Environment& process_environment();

struct Services {
    const Processes* processes;
    const Opener* opener;
    const Trash* trash;
    const Clock* clock;
    const Files* files;
    const SecretStore* secrets;
    const HttpClient* http;
    const Environment* environment = &process_environment();
};

// The real facilities of this system.
const Services& system_services();

}  // namespace pocavel::platform
