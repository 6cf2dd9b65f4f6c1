#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services.hpp"

namespace pocavel::testing {

// Stand-ins for the OS facilities, for failure paths tested within one process. Each records what
// it was asked and answers what the test scripted.
class ScriptedProcesses final : public platform::Processes {
public:
    // The answer for every start of `tool`; a tool without one cannot be started.
    std::map<std::string, Result<process::Output>> answers;

    Result<process::Output> run(const std::string& tool, const std::vector<std::string>& args) const override {
        record(tool, args);
        auto it = answers.find(tool);
        if (it == answers.end()) return fail("No such file or directory");
        return it->second;
    }
    Result<process::Output> run_bounded(const std::string& tool, const std::vector<std::string>& args,
                                        process::Bounds) const override {
        return run(tool, args);
    }
    Result<void> start_detached(const std::string& tool, const std::vector<std::string>& args) const override {
        record(tool, args);
        if (!answers.contains(tool)) return fail("No such file or directory");
        return {};
    }
    // A started child keeps running until it is interrupted.
    Result<int> start(const std::string& tool, const std::vector<std::string>& args) const override {
        record(tool, args);
        if (!answers.contains(tool)) return fail("No such file or directory");
        std::lock_guard lock(mutex_);
        return next_child_++;
    }
    Result<void> interrupt(int child) const override {
        record("interrupt", {std::to_string(child)});
        return {};
    }
    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(const std::string& tool, std::vector<std::string> args) const {
        std::lock_guard lock(mutex_);
        args.insert(args.begin(), tool);
        calls_.push_back(std::move(args));
    }
    mutable std::mutex mutex_;
    mutable std::vector<std::vector<std::string>> calls_;
    mutable int next_child_ = 1000;
};

class RecordingOpener final : public platform::Opener {
public:
    // Empty: every request succeeds; otherwise every request fails with this text.
    std::string failure;
    mutable std::vector<std::string> opened;

    Result<void> reveal(const std::string& path) const override { return answer("reveal " + path); }
    Result<void> open_link(const std::string& url) const override { return answer("link " + url); }
    Result<void> open_full_disk_access_settings() const override { return answer("settings"); }
    Result<void> open_folder(const std::string& path) const override { return answer("folder " + path); }

private:
    Result<void> answer(std::string what) const {
        if (!failure.empty()) return fail(failure);
        opened.push_back(std::move(what));
        return {};
    }
};

// Refuses every move with `failure`, or passes it on to the real Trash when `failure` is empty;
// `before_move` runs first (a test's way to end the process in the middle of a request).
// Listing always reaches the real Trash; a put-back runs `before_restore` first (a test's way to
// act in the moment between the checks and the move) and is then refused with `restore_failure`
// or passed on.
class FaultyTrash final : public platform::Trash {
public:
    std::string failure;
    std::string restore_failure;
    std::function<void()> before_restore;
    std::function<void()> before_move;
    mutable int asked = 0;
    Result<std::string> move(const platform::TrashRequest& request) const override {
        ++asked;
        if (before_move) before_move();
        if (!failure.empty()) return fail(failure);
        return platform::system_services().trash->move(request);
    }
    Result<void> sync_notes() const override { return platform::system_services().trash->sync_notes(); }
    Result<std::vector<platform::TrashEntry>> list() const override { return platform::system_services().trash->list(); }
    std::expected<void, platform::RestoreFailure> restore(const std::string& uri,
                                                          const std::string& destination) const override {
        if (before_restore) before_restore();
        if (!restore_failure.empty()) return std::unexpected(platform::RestoreFailure{false, restore_failure});
        return platform::system_services().trash->restore(uri, destination);
    }
};

// The real files, except that reads or replacements fail with the given system error.
class FaultyFiles final : public platform::Files {
public:
    int read_error = 0;
    int write_error = 0;
    platform::SysResult<std::string> read_regular(int fd, std::uint64_t max_bytes) const override {
        if (read_error != 0) return std::unexpected(read_error);
        return platform::system_services().files->read_regular(fd, max_bytes);
    }
    platform::WriteResult write_atomically(int dir_fd, const std::string& name, std::string_view bytes,
                                           unsigned mode) const override {
        if (write_error != 0) return std::unexpected(platform::WriteFailure{platform::WriteFailure::Step::write, write_error});
        return platform::system_services().files->write_atomically(dir_fd, name, bytes, mode);
    }
};

class FixedClock final : public platform::Clock {
public:
    std::time_t at = 0;
    std::time_t now() const override { return at; }
};

// The secret store in memory; `failure` makes every operation fail with that text.
class MemorySecretStore final : public platform::SecretStore {
public:
    std::string failure;
    mutable std::map<std::pair<std::string, std::string>, std::string> items;

    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) const override {
        std::lock_guard lock(mutex_);
        if (!failure.empty()) return fail(failure);
        auto it = items.find({service, account});
        if (it == items.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    Result<void> write(const std::string& service, const std::string& account, std::string_view secret) const override {
        std::lock_guard lock(mutex_);
        if (!failure.empty()) return fail(failure);
        items[{service, account}] = std::string(secret);
        return {};
    }
    Result<void> erase(const std::string& service, const std::string& account) const override {
        std::lock_guard lock(mutex_);
        if (!failure.empty()) return fail(failure);
        items.erase({service, account});
        return {};
    }
    // The one item's value, or "" when there is none.
    std::string value(const std::string& service, const std::string& account) const {
        std::lock_guard lock(mutex_);
        auto it = items.find({service, account});
        return it == items.end() ? std::string() : it->second;
    }

private:
    mutable std::mutex mutex_;
};

// Answers every request with what `answer` scripted, without any network; `answer` may feed the
// request's `on_body` first, as a transfer that fails after some of the body would. The URLs asked
// for are recorded.
class ScriptedHttp final : public platform::HttpClient {
public:
    std::function<Result<platform::HttpResponse>(const platform::HttpRequest&)> answer;

    Result<platform::HttpResponse> send(const platform::HttpRequest& request) const override {
        {
            std::lock_guard lock(mutex_);
            urls_.push_back(request.url);
        }
        if (!answer) return fail("Could not resolve host");
        return answer(request);
    }
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::string> urls_;
};

// The real facilities with some of them replaced.
inline platform::Services services_with(const platform::Processes* processes, const platform::Opener* opener = nullptr,
                                        const platform::Clock* clock = nullptr) {
    platform::Services s = platform::system_services();
    if (processes != nullptr) s.processes = processes;
    if (opener != nullptr) s.opener = opener;
    if (clock != nullptr) s.clock = clock;
    return s;
}

}  // namespace pocavel::testing
