#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixture.hpp"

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

    pid_t pid() const { return pid_; }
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

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"), -1 when it cannot be read.
inline long proc_status_kib(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// A plain TCP connection to 127.0.0.1, for requests an HTTP client library would not send.
class RawConnection {
public:
    using ms = std::chrono::milliseconds;

    struct Response {
        int status = 0;  // 0: no complete response arrived
        std::string head;
        std::string body;
    };

    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
    }
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the server no longer takes bytes (it closed or reset the connection).
    bool send_all(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // One response: the status line and headers, then a Content-Length body.
    Response read_response(ms timeout = ms(10000)) {
        Response r;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::size_t end;
        while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more(deadline)) return r;
        }
        r.head = buffered_.substr(0, end + 4);
        std::size_t length = 0;
        auto at = lowered(r.head).find("\r\ncontent-length:");
        if (at != std::string::npos) length = std::stoul(r.head.substr(at + 17));
        while (buffered_.size() < end + 4 + length) {
            if (!read_more(deadline)) return r;
        }
        r.body = buffered_.substr(end + 4, length);
        buffered_.erase(0, end + 4 + length);
        if (r.head.starts_with("HTTP/1.1 ")) r.status = std::stoi(r.head.substr(9, 3));
        return r;
    }

    // Reads (and keeps) what arrives until `text` is among it.
    bool read_until(std::string_view text, ms timeout = ms(10000)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (buffered_.find(text) == std::string::npos) {
            if (!read_more(deadline)) return false;
        }
        return true;
    }

    // True when the server ends the connection within `timeout`; what arrives meanwhile is kept.
    bool closed_within(ms timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (read_more(deadline)) {
        }
        return closed_;
    }
    bool closed() const { return closed_; }

private:
    static std::string lowered(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // False at the deadline or when the connection ended.
    bool read_more(std::chrono::steady_clock::time_point deadline) {
        if (closed_) return false;
        auto left = std::chrono::duration_cast<ms>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffered_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string buffered_;
};

}  // namespace pocavel::testing
