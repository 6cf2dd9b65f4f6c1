#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace pocavel::platform {

// `count` bytes from the kernel's random source (/dev/urandom); the error is the system's text.
Result<std::string> random_bytes(std::size_t count);

// One accepted TCP connection, closed when dropped.
class TcpConnection {
public:
    explicit TcpConnection(UniqueFd fd) : fd_(std::move(fd)) {}
    // One read of at most `max_bytes`, waiting at most `timeout`. Zero bytes: the peer closed
    // without sending. The error is the system's text ("Resource temporarily unavailable" for the
    // time-out, as a receive time-out reports it).
    Result<std::string> read_once(std::size_t max_bytes, std::chrono::milliseconds timeout);
    // Writes all of `bytes` (blocking); false when the peer went away.
    bool write_all(std::string_view bytes);

private:
    UniqueFd fd_;
};

// A listening TCP socket on an IPv4 address, in non-blocking mode.
class TcpListener {
public:
    struct WouldBlock {};
    using Accepted = std::variant<TcpConnection, WouldBlock>;

    // Binds and listens. The error is the system's text ("Address already in use").
    static Result<TcpListener> bind(const std::string& ipv4, std::uint16_t port);
    // Switches to non-blocking accepts; the error is the system's text.
    Result<void> set_nonblocking();
    // Takes one waiting connection, or WouldBlock when none is there yet.
    Result<Accepted> accept();
    std::uint16_t port() const;

private:
    explicit TcpListener(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace pocavel::platform
