/*
 * Connects the platform interfaces to the real system: each class forwards its calls unchanged to
 * free functions in the process, env and platform namespaces. system_services bundles one instance
 * of each with the secret store and HTTP client. The classes hold no state; each instance is a
 * function-local static built on first call, so the returned references stay valid until exit.
 */
#include "platform/services.hpp"

#include "core/env.hpp"
#include "platform/opener.hpp"

namespace pocavel::platform {

namespace {

class SystemProcesses final : public Processes {
public:
    Result<process::Output> run(const std::string& tool, const std::vector<std::string>& args) const override {
        return process::run(tool, args);
    }
    Result<process::Output> run_bounded(const std::string& tool, const std::vector<std::string>& args,
                                        process::Bounds bounds) const override {
        return process::run_bounded(tool, args, bounds);
    }
    Result<void> start_detached(const std::string& tool, const std::vector<std::string>& args) const override {
        return process::start_detached(tool, args);
    }
    Result<int> start(const std::string& tool, const std::vector<std::string>& args) const override {
        return process::start(tool, args);
    }
    // child is the value start returned for the process.
    Result<void> interrupt(int child) const override {
        // A recorder finishes its file within moments; one that hangs must not hold the caller.
        return process::interrupt_and_wait(child, std::chrono::seconds(15));
    }
};

class SystemOpener final : public Opener {
public:
    // Tries the file manager's ShowItems call over the session bus, then falls back to opening the
    // item's parent folder with xdg-open.
    Result<void> reveal(const std::string& path) const override { return reveal_in_file_manager(path); }
    Result<void> open_link(const std::string& url) const override { return platform::open_link(url); }
    // On this platform this always fails, with a message saying the settings do not exist.
    Result<void> open_full_disk_access_settings() const override {
        return platform::open_full_disk_access_settings();
    }
    Result<void> open_folder(const std::string& path) const override { return platform::open_folder(path); }
};

class SystemTrash final : public Trash {
public:
    Result<std::string> move(const TrashRequest& request) const override { return move_to_trash(request); }
    Result<void> sync_notes() const override { return sync_trash_notes(); }
    Result<std::vector<TrashEntry>> list() const override { return list_trash(); }
    // Unlike the other members, restore reports failure as a RestoreFailure instead of a text.
    std::expected<void, RestoreFailure> restore(const std::string& uri, const std::string& destination) const override {
        return restore_from_trash(uri, destination);
    }
};

class SystemClock final : public Clock {
public:
    // Wall-clock time in whole seconds.
    std::time_t now() const override { return std::time(nullptr); }
};

class SystemFiles final : public Files {
public:
    SysResult<std::string> read_regular(int fd, std::uint64_t max_bytes) const override {
        return platform::read_regular(fd, max_bytes);
    }
    WriteResult write_atomically(int dir_fd, const std::string& name, std::string_view bytes,
                                 unsigned mode) const override {
        return platform::write_atomically(dir_fd, name, bytes, mode);
    }
};

class ProcessEnvironment final : public Environment {
public:
    Result<std::string> var(const char* name) const override { return env::var(name); }
    std::optional<std::string> raw(const char* name) const override { return env::raw(name); }
};

}  // namespace

// Available apart from system_services, for callers that need only the environment.
const Environment& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

const Services& system_services() {
    static const SystemProcesses processes;
    static const SystemOpener opener;
    static const SystemTrash trash;
    static const SystemClock clock;
    static const SystemFiles files;
    // Every pointer refers to a static that lives until exit, including those behind
    // system_secret_store and system_http_client, so Services owns none of them.
    static const Services services{&processes, &opener, &trash, &clock, &files, &system_secret_store(),
                                   &system_http_client()};
    return services;
}

}  // namespace pocavel::platform
