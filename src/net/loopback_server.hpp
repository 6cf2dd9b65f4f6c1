#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "net/http_request.hpp"

// An HTTP/1.1 server on 127.0.0.1 for one local page: one thread waits on every socket at once,
// so a slow or silent client costs a socket and a few kilobytes, never a thread, and cannot delay
// anyone else's answer.
namespace pocavel::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
    int status = 200;
    std::string content_type;  // left out when empty
    HttpHeaders headers;
    std::string body;
};

namespace detail {
struct Mailbox;
}

// The way back for a request whose body has been read: the first answer sent counts, from any
// thread, at any time; one that arrives after the client left is dropped.
class Reply {
public:
    Reply(std::shared_ptr<detail::Mailbox> mailbox, std::uint64_t connection, std::uint64_t request)
        : mailbox_(std::move(mailbox)), connection_(connection), request_(request) {}
    void send(HttpAnswer answer) const;

private:
    std::shared_ptr<detail::Mailbox> mailbox_;
    std::uint64_t connection_;
    std::uint64_t request_;
};

// An open server-sent-event response. Pieces are written in order; when the client reads slower
// than they come, the oldest unsent ones are dropped past the server's queue limit.
class EventStream {
public:
    EventStream(std::shared_ptr<detail::Mailbox> mailbox, std::uint64_t connection)
        : mailbox_(std::move(mailbox)), connection_(connection) {}
    void send(std::string piece) const;
    std::uint64_t id() const { return connection_; }

private:
    std::shared_ptr<detail::Mailbox> mailbox_;
    std::uint64_t connection_;
};

// What to do with a request once its headers are in, before any of its body is read.
struct Reaction {
    enum class Kind { answer, read_body, stream };
    Kind kind = Kind::answer;
    HttpAnswer answer;
    std::function<void(http::Request, Reply)> on_body;
    HttpHeaders stream_headers;
    std::function<void(EventStream)> on_open;
    std::function<void()> on_close;

    // Answered at once; a body the request announced is never read and the connection closes.
    static Reaction respond(HttpAnswer answer);
    // The body is read (up to the limit) and the request handed over with its reply.
    static Reaction read_body(std::function<void(http::Request, Reply)> on_body);
    // A 200 `text/event-stream` response that stays open; `on_close` runs when it ends.
    static Reaction stream(HttpHeaders headers, std::function<void(EventStream)> on_open, std::function<void()> on_close);
};

struct LoopbackOptions {
    int port = 0;  // 0: any free port
    http::Limits limits;
    // From connecting (or the previous answer) to a complete header block, however slowly it trickles.
    std::chrono::milliseconds header_timeout{5000};
    // Longest silence while a body is read, and while an answer waits to be written.
    std::chrono::milliseconds body_timeout{10000};
    std::chrono::milliseconds write_timeout{30000};
    // After a refusal, input is read and thrown away this long so the client sees the answer
    // rather than a reset.
    std::chrono::milliseconds linger{2000};
    // Past this many connections a new one replaces the one that has waited longest for a
    // request; when every connection is busy (a call in progress, an event stream) it is closed.
    std::size_t max_connections = 256;
    std::size_t max_queued_stream_pieces = 1024;
};

class LoopbackServer {
public:
    // Called on the server's thread for every request whose header block is complete.
    using OnHeaders = std::function<Reaction(const http::Request&)>;

    // Binds 127.0.0.1; the error says why that failed. Nothing is served before start().
    static Result<std::unique_ptr<LoopbackServer>> bind(LoopbackOptions options, OnHeaders on_headers);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    void start();
    // Closes every connection (ending streams) and the listening socket; call from any thread
    // but the server's own.
    void stop();

    struct Loop;

private:
    LoopbackServer() = default;
    std::unique_ptr<Loop> loop_;
    int port_ = 0;
};

}  // namespace pocavel::net
