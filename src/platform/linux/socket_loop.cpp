/*
 * Runs one epoll instance over a nonblocking loopback listener and an eventfd, so a single thread
 * can accept connections, watch the sockets it registers and be woken from another thread. listen
 * builds all three descriptors. The listener and the eventfd carry kListenerTag and kWakeTag in
 * epoll's data, and every other socket carries the caller's own tag. wait refills the ready_
 * vector, which is reused across calls, so the span it returns is valid only until the next wait.
 * receive and send turn errno into would_block, failed or ended, and the caller then decides when
 * to rewatch.
 */
#include "platform/socket_loop.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pocavel::platform {

namespace {

constexpr int kMaxEvents = 64;

// Read interest also asks for EPOLLRDHUP, so a peer's half-close wakes the reader even when no
// data arrives. Example: kRead|kWrite gives EPOLLIN|EPOLLRDHUP|EPOLLOUT, while zero interest gives
// 0 and leaves the socket registered but reporting only errors and hangups.
std::uint32_t epoll_bits(std::uint32_t interest) {
    std::uint32_t bits = 0;
    if (interest & SocketLoop::kRead) bits |= EPOLLIN | EPOLLRDHUP;
    if (interest & SocketLoop::kWrite) bits |= EPOLLOUT;
    return bits;
}

// EINTR counts as transient, so an interrupted call reports would_block and is retried after the
// next wait instead of failing the connection.
bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

Result<std::unique_ptr<SocketLoop>> SocketLoop::listen(int port) {
    std::unique_ptr<SocketLoop> loop(new SocketLoop());
    // errno is read inside the lambda, right after the failing call. On any early return the
    // unique_ptr destroys the partly built loop.
    auto failed = [](const char* what) { return fail(std::string(what) + ": " + std::strerror(errno)); };

    loop->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (loop->listen_fd_ < 0) return failed("socket");
    int one = 1;
    // A restarted program takes its fixed port back while the old connections linger in TIME_WAIT.
    setsockopt(loop->listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // The listener accepts only local peers. With port 0 the kernel picks a port, which
    // getsockname reads back into port_.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(loop->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return failed("bind");
    if (::listen(loop->listen_fd_, 128) < 0) return failed("listen");
    socklen_t len = sizeof addr;
    if (getsockname(loop->listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) < 0) return failed("getsockname");

    loop->wait_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (loop->wait_fd_ < 0) return failed("epoll_create1");
    loop->wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (loop->wake_fd_ < 0) return failed("eventfd");
    epoll_event e{};
    // Both descriptors are level-triggered, so the wake fd keeps waking wait until clear_wake
    // drains it.
    e.events = EPOLLIN;
    e.data.u64 = kListenerTag;
    if (epoll_ctl(loop->wait_fd_, EPOLL_CTL_ADD, loop->listen_fd_, &e) < 0) return failed("epoll_ctl");
    e.data.u64 = kWakeTag;
    if (epoll_ctl(loop->wait_fd_, EPOLL_CTL_ADD, loop->wake_fd_, &e) < 0) return failed("epoll_ctl");

    loop->port_ = ntohs(addr.sin_port);
    return loop;
}

SocketLoop::~SocketLoop() {
    if (wake_fd_ >= 0) ::close(wake_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wait_fd_ >= 0) ::close(wait_fd_);
}

std::optional<std::span<const SocketLoop::Ready>> SocketLoop::wait(int timeout_ms) {
    epoll_event events[kMaxEvents];
    ready_.clear();
    int n = epoll_wait(wait_fd_, events, kMaxEvents, timeout_ms);
    if (n < 0) {
        // A signal looks like a timeout with nothing ready. Only other errors give nullopt.
        if (errno == EINTR) return std::span<const Ready>(ready_);
        return std::nullopt;
    }
    for (int i = 0; i < n; ++i) {
        std::uint32_t ev = events[i].events;
        // A hangup counts as readable, so a closing peer reaches receive, which reports ended.
        ready_.push_back(Ready{events[i].data.u64, (ev & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) != 0, (ev & EPOLLOUT) != 0,
                               (ev & EPOLLHUP) != 0, (ev & EPOLLERR) != 0});
    }
    return std::span<const Ready>(ready_);
}

SocketLoop::Accepted SocketLoop::accept() {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // Running out of descriptors or memory is reported apart from other errors so the caller
        // can pause_accepting. Otherwise the pending connection stays queued, and the
        // level-triggered listener would fire again at once.
        bool exhausted = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        return Accepted{exhausted ? AcceptStatus::exhausted : AcceptStatus::none, -1};
    }
    int one = 1;
    // Disables Nagle's delay so that small writes go out at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return Accepted{AcceptStatus::accepted, fd};
}

void SocketLoop::pause_accepting() {
    epoll_event e{};
    e.data.u64 = kListenerTag;
    // Zero events keep the listener registered under its tag but quiet until resume_accepting
    // restores EPOLLIN.
    epoll_ctl(wait_fd_, EPOLL_CTL_MOD, listen_fd_, &e);
}

void SocketLoop::resume_accepting() {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = kListenerTag;
    epoll_ctl(wait_fd_, EPOLL_CTL_MOD, listen_fd_, &e);
}

bool SocketLoop::watch(Socket socket, std::uint64_t tag, std::uint32_t interest) {
    epoll_event e{};
    e.events = epoll_bits(interest);
    e.data.u64 = tag;
    // Adding a socket that is already registered fails with EEXIST. Use rewatch to change its
    // interest.
    return epoll_ctl(wait_fd_, EPOLL_CTL_ADD, socket, &e) == 0;
}

void SocketLoop::rewatch(Socket socket, std::uint64_t tag, std::uint32_t interest) {
    epoll_event e{};
    e.events = epoll_bits(interest);
    e.data.u64 = tag;
    epoll_ctl(wait_fd_, EPOLL_CTL_MOD, socket, &e);
}

// Deregistering before the close matters because epoll forgets a descriptor only once no duplicate
// of it remains open.
void SocketLoop::drop(Socket socket) {
    epoll_ctl(wait_fd_, EPOLL_CTL_DEL, socket, nullptr);
    ::close(socket);
}

void SocketLoop::close(Socket socket) { ::close(socket); }

SocketLoop::Transfer SocketLoop::receive(Socket socket, std::span<char> into) {
    ssize_t n = ::recv(socket, into.data(), into.size(), 0);
    if (n < 0) return Transfer{transient(errno) ? Io::would_block : Io::failed, 0};
    if (n == 0) return Transfer{Io::ended, 0};
    return Transfer{Io::done, static_cast<std::size_t>(n)};
}

SocketLoop::Transfer SocketLoop::send(Socket socket, std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, reported as failed, instead of
    // SIGPIPE. A partial send reports done with the smaller count.
    ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) return Transfer{transient(errno) ? Io::would_block : Io::failed, 0};
    return Transfer{Io::done, static_cast<std::size_t>(n)};
}

void SocketLoop::shutdown_output(Socket socket) { ::shutdown(socket, SHUT_WR); }

void SocketLoop::wake() {
    std::uint64_t one = 1;
    // eventfd adds to its counter, so several wakes before one wait collapse into one readable
    // event.
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void SocketLoop::clear_wake() {
    std::uint64_t count = 0;
    // A single read resets the counter to zero.
    [[maybe_unused]] auto r = ::read(wake_fd_, &count, sizeof count);
}

}  // namespace pocavel::platform
