/*
 * Blocking socket helpers. A listener binds a given IPv4 address, and its accepted connections are
 * read once with a timeout and written in full. random_bytes fills a buffer from /dev/urandom.
 * Descriptors are held by UniqueFd, so every early return closes them.
 */
#include "platform/tcp_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "core/path.hpp"

namespace pocavel::platform {

// Loops until count bytes are read, retrying on EINTR. End of file fails, and a count of 0 returns
// an empty string without reading.
Result<std::string> random_bytes(std::size_t count) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(path::error_text(errno));
    UniqueFd owned(fd);
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, out.data() + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(path::error_text(errno));
        if (n == 0) return fail("failed to fill whole buffer");
        got += static_cast<std::size_t>(n);
    }
    return out;
}

Result<std::string> TcpConnection::read_once(std::size_t max_bytes, std::chrono::milliseconds timeout) {
    timeval tv{};
    // Example: 1500 ms gives tv_sec 1 and tv_usec 500000. A zero timeout blocks with no limit, and
    // the option stays on the socket after this call.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return fail(path::error_text(errno));
    std::string buffer(max_bytes, '\0');
    for (;;) {
        ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // When the timeout expires, recv fails with EAGAIN, which becomes an error here. An empty
        // result means the peer closed.
        if (n < 0) return fail(path::error_text(errno));
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
}

bool TcpConnection::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A send that writes nothing counts as failure, so the loop cannot spin. Empty input
        // returns true at once.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Result<TcpListener> TcpListener::bind(const std::string& ipv4, std::uint16_t port) {
    // The socket blocks until set_nonblocking is called.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(path::error_text(errno));
    UniqueFd owned(fd);
    // Lets a new attempt bind while the previous one's answered connections linger in TIME_WAIT;
    // on Linux it never lets two listeners share the port.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // inet_pton returns 0 for malformed text. Port 0 lets the kernel choose one, which port()
    // reads back.
    if (::inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) return fail("invalid IPv4 address: " + ipv4);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(path::error_text(errno));
    if (::listen(fd, 128) != 0) return fail(path::error_text(errno));
    return TcpListener(std::move(owned));
}

Result<void> TcpListener::set_nonblocking() {
    int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(path::error_text(errno));
    return {};
}

Result<TcpListener::Accepted> TcpListener::accept() {
    for (;;) {
        // Without SOCK_NONBLOCK, accepted connections block even when the listener does not,
        // because Linux does not pass O_NONBLOCK on to them.
        int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return Accepted(TcpConnection(UniqueFd(fd)));
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Accepted(WouldBlock{});
        // A peer that gave up before it was taken is not the listener's failure.
        if (errno == ECONNABORTED) return Accepted(WouldBlock{});
        return fail(path::error_text(errno));
    }
}

std::uint16_t TcpListener::port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // 0 stands for a failed lookup.
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

}  // namespace pocavel::platform
