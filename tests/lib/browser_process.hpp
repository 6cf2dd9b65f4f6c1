/*
 * Runs the program binary in browser mode as a child process with its standard output on a pipe.
 * The constructor blocks until the first output line arrives and takes the port and token out of
 * it. Tests read these values through the getters, and call next_url again once the process prints
 * another line. stop() sends SIGTERM and reaps the child; the destructor does the same and then
 * closes the read end.
 */
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace pocavel::testing {

// `pocavel --browser` running in the background: the URL line it printed, and its port and token.
class BrowserProcess {
public:
    explicit BrowserProcess(const std::string& binary, std::vector<std::string> extra_args = {}) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<std::string> args{binary, "--browser"};
        // Any extra arguments replace the default `--port 0` instead of being added to it.
        if (extra_args.empty()) extra_args = {"--port", "0"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, binary.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent closes its copy of the write end so that read() sees end of file when the
        // child exits, rather than blocking forever.
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            throw std::runtime_error("spawn");
        }
        out_ = fds[0];
        next_url();
    }
    ~BrowserProcess() {
        stop();
        close(out_);
    }

    // Reads the next URL line (a restarted process prints a new one) and takes its port and token.
    void next_url() {
        url_.clear();
        port_ = 0;
        token_.clear();
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') url_ += c;
        auto colon = url_.find(':', 7);
        auto slash = url_.find('/', colon);
        if (colon == std::string::npos || slash == std::string::npos) return;
        port_ = std::stoi(url_.substr(colon + 1, slash - colon - 1));
        auto t = url_.find("token=");
        if (t != std::string::npos) token_ = url_.substr(t + 6);
    }
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    // SIGTERM and the exit status.
    int stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            // A child ended by a signal reports -1. Clearing pid_ lets a second call, such as the
            // one from the destructor, return the stored code without signalling again.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = 0;
        }
        return exit_code_;
    }

    const std::string& url() const { return url_; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = 0;
    int out_ = -1;
    std::string url_;
    int port_ = 0;
    std::string token_;
    int exit_code_ = -1;
};

}  // namespace pocavel::testing
