#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "support/fixture.hpp"
#include <vector>

extern char** environ;

namespace pocavel::testing {

// `pocavel --browser` running in the background: the URL line it printed, and its port and token.
class BrowserProcess {
public:
    explicit BrowserProcess(const std::string& binary, std::vector<std::string> extra_args = {}) {
        std::vector<std::string> args{binary, "--browser"};
        if (extra_args.empty()) extra_args = {"--port", "0"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        auto started = start_background(args);
        pid_ = started.pid;
        out_ = started.out_fd;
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
        url_ = read_line(out_);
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
