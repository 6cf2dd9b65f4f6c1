/*
 * Serves HTTP/1.1 on one thread: a socket loop reports when the listener, the wake signal or a
 * connection is ready, and each Connection moves from reading a request to answering or streaming,
 * then to closing and lingering. Header handlers run on the server thread, while answers and
 * stream pieces from any thread go into a shared Mailbox under its mutex and wake the loop, which
 * collects and writes them. Each phase has its own deadline, and the loop waits until the nearest
 * one, then closes late connections. bind must come before start; stop wakes and joins the thread,
 * then destroys the Loop, whose destructor closes every connection and marks the mailbox closed.
 */
#include "net/loopback_server.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/json.hpp"
#include "platform/socket_loop.hpp"

namespace pocavel::net {

using Clock = std::chrono::steady_clock;

namespace detail {

// What other threads hand to the server's thread: answers and stream pieces, announced by one
// wake-up of its socket loop.
struct Mailbox {
    // Guards every field below; both the server thread and handler threads take it.
    std::mutex mutex;
    // Cleared together with closed in ~Loop, and wake returns on closed before it touches this
    // pointer.
    platform::SocketLoop* sockets = nullptr;
    bool closed = false;
    // Set by the first wake after a collection and reset by collect_mail, so many sends between
    // two collections cost one wake-up.
    bool woken = false;
    // bind makes this at least 1, so the drop-oldest step in EventStream::send only pops from a
    // non-empty queue.
    std::size_t max_stream_pieces = 0;
    // Connection id, request sequence and answer; the sequence lets collect_mail drop an answer
    // meant for an earlier request on the same connection.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, HttpAnswer>> answers;
    // One queue per open stream, keyed by connection id; the entry exists from open_stream until
    // close, and sends to a missing id are dropped.
    std::unordered_map<std::uint64_t, std::deque<std::string>> streams;
    // Pushed when a queue goes from empty to non-empty, so collect_mail flushes only the streams
    // that got something.
    std::vector<std::uint64_t> fed_streams;

    // Called with the mutex held.
    void wake() {
        // Only the first wake between two collections reaches the socket loop, and none does once
        // ~Loop has marked the mailbox closed.
        if (woken || closed) return;
        woken = true;
        sockets->wake();
    }
};

}  // namespace detail

// Queues the answer with its connection and request sequence; collect_mail later matches them
// against the connection's phase and sequence, so a second answer, or one for a closed connection,
// is dropped there.
void Reply::send(HttpAnswer answer) const {
    std::lock_guard lock(mailbox_->mutex);
    // The mailbox outlives the Loop through the shared pointer, so a Reply kept past stop still
    // has somewhere to send to, and its answer is discarded.
    if (mailbox_->closed) return;
    mailbox_->answers.emplace_back(connection_, request_, std::move(answer));
    mailbox_->wake();
}

void EventStream::send(std::string piece) const {
    std::lock_guard lock(mailbox_->mutex);
    auto it = mailbox_->streams.find(connection_);
    if (mailbox_->closed || it == mailbox_->streams.end()) return;
    // Only the empty-to-non-empty change records the connection, so fed_streams stays short
    // however many pieces arrive.
    if (it->second.empty()) mailbox_->fed_streams.push_back(connection_);
    // At the limit the oldest unsent piece goes: with a limit of 3 and the queue [a, b, c],
    // sending d leaves [b, c, d].
    if (it->second.size() >= mailbox_->max_stream_pieces) it->second.pop_front();
    it->second.push_back(std::move(piece));
    mailbox_->wake();
}

// Each factory sets its kind and only the fields that kind uses; the rest keep their defaults.
Reaction Reaction::respond(HttpAnswer answer) {
    Reaction r;
    r.kind = Kind::answer;
    r.answer = std::move(answer);
    return r;
}

Reaction Reaction::read_body(std::function<void(http::Request, Reply)> on_body) {
    Reaction r;
    r.kind = Kind::read_body;
    r.on_body = std::move(on_body);
    return r;
}

Reaction Reaction::stream(HttpHeaders headers, std::function<void(EventStream)> on_open, std::function<void()> on_close) {
    Reaction r;
    r.kind = Kind::stream;
    r.stream_headers = std::move(headers);
    r.on_open = std::move(on_open);
    r.on_close = std::move(on_close);
    return r;
}

namespace {

using platform::SocketLoop;
constexpr std::uint64_t kListenerTag = SocketLoop::kListenerTag;
constexpr std::uint64_t kWakeTag = SocketLoop::kWakeTag;
// Size of the single receive buffer the Loop shares across connections; one readable event takes
// at most this much.
constexpr std::size_t kReadSize = 64 * 1024;
// Bytes of a following request kept while the current one waits for its answer.
constexpr std::size_t kMaxReadAhead = 64 * 1024;
// How long accepting stays paused after descriptors run out; expire resumes it once this has
// passed.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

enum class Phase {
    request,    // reading a request (or waiting for the next one)
    answering,  // the request went to its handler; waiting for the reply
    streaming,  // an event stream
    closing,    // writing the last answer; input is thrown away
    lingering,  // the last answer is out; input is thrown away until the client closes
};

// Per-client state owned by Loop::connections; `out` holds bytes to send and `out_pos` how many of
// them have already gone out.
struct Connection {
    std::uint64_t id = 0;
    SocketLoop::Socket fd = -1;
    Phase phase = Phase::request;
    http::RequestParser parser;
    std::string in;
    std::string out;
    std::size_t out_pos = 0;
    Clock::time_point since;       // start of the wait the phase's timeout measures
    Clock::time_point last_read;   // the body's silence
    Clock::time_point last_write;  // the answer's stall
    // Raised by hand_over for each request given to its handler; the Reply carries it back, so
    // only the current request's answer is written.
    std::uint64_t request_seq = 0;
    bool keep_alive = true;
    bool head_only = false;
    bool peer_done = false;  // the client will send nothing more
    // Set by decide for a read_body reaction and moved out by hand_over once the body is complete.
    std::function<void(http::Request, Reply)> on_body;
    // Set only by open_stream; close moves it out and runs it once.
    std::function<void()> on_close;
    // Interest last given to the socket loop; arm calls rewatch only when the wanted set differs
    // from this.
    std::uint32_t armed = 0;

    bool writing() const { return out_pos < out.size(); }
};

// Error bodies are compact JSON holding only the reason under "err".
std::string json_error(std::string_view reason) { return dump_compact(Json{{"err", reason}}); }

}  // namespace

struct LoopbackServer::Loop {
    LoopbackOptions options;
    OnHeaders on_headers;
    std::unique_ptr<SocketLoop> sockets;
    std::shared_ptr<detail::Mailbox> mailbox = std::make_shared<detail::Mailbox>();
    // Erasing an entry destroys its Connection, so any reference held to it is dead after close.
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::uint64_t next_id = 2;
    // Set while accepting is paused; wait_ms treats it as one more deadline.
    std::optional<Clock::time_point> accept_paused_until;
    // Written by stop on another thread and read once per turn of run.
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::vector<char> buffer = std::vector<char>(kReadSize);

    // Runs on stop's thread after the join: closes each socket and runs any stream close callback,
    // then marks the mailbox closed so later sends are dropped.
    ~Loop() {
        for (auto& [id, c] : connections) {
            sockets->close(c->fd);
            if (c->on_close) c->on_close();
        }
        connections.clear();
        {
            std::lock_guard lock(mailbox->mutex);
            mailbox->closed = true;
            mailbox->streams.clear();
            mailbox->sockets = nullptr;
        }
    }

    // Each turn waits until something is ready or the nearest deadline passes, dispatches each
    // event by its tag, then closes connections whose deadline has gone by.
    void run() {
        while (!stopping.load()) {
            auto ready = sockets->wait(wait_ms());
            // A failed wait ends the loop.
            if (!ready) break;
            for (const SocketLoop::Ready& ev : *ready) {
                std::uint64_t tag = ev.tag;
                if (tag == kListenerTag) {
                    accept_all();
                } else if (tag == kWakeTag) {
                    collect_mail();
                } else {
                    auto it = connections.find(tag);
                    // A connection closed earlier in the same batch, by eviction or by an error,
                    // has no entry, and its events are skipped.
                    if (it == connections.end()) continue;
                    Connection& c = *it->second;
                    // A hang-up after the client's end of file leaves nothing to wait for.
                    if (ev.failed || (ev.hung_up && c.peer_done)) {
                        close(c);
                        continue;
                    }
                    if (ev.readable) {
                        // False means c was closed and destroyed, so its writable flag must not be
                        // looked at.
                        if (!on_readable(c)) continue;
                    }
                    if (ev.writable) flush(c);
                }
            }
            expire();
        }
        // Answers handed over just before the stop (a shutdown's 503s) still go out.
        collect_mail();
    }

    // --- sockets and interest ---

    void arm(Connection& c) {
        std::uint32_t want = 0;
        // Reading stops once the client has ended or kMaxReadAhead bytes wait unparsed, which
        // bounds memory for a client that pipelines while an answer is pending.
        if (!c.peer_done && c.in.size() < kMaxReadAhead) want |= SocketLoop::kRead;
        if (c.writing()) want |= SocketLoop::kWrite;
        // No call to the socket loop when the interest is unchanged.
        if (want == c.armed) return;
        sockets->rewatch(c.fd, c.id, want);
        c.armed = want;
    }

    // The id is copied first because erasing destroys c; on_close is moved out for the same reason
    // and runs last, after the connection is gone.
    void close(Connection& c) {
        std::uint64_t id = c.id;
        sockets->drop(c.fd);
        if (c.phase == Phase::streaming) {
            std::lock_guard lock(mailbox->mutex);
            // Removing the queue makes any later EventStream::send for this connection a no-op.
            mailbox->streams.erase(id);
        }
        auto on_close = std::move(c.on_close);
        connections.erase(id);
        if (on_close) on_close();
    }

    void accept_all() {
        // At most 64 accepts per listener event, after which the loop turns to the other ready
        // sockets.
        for (int i = 0; i < 64; ++i) {
            auto accepted = sockets->accept();
            if (accepted.status != SocketLoop::AcceptStatus::accepted) {
                if (accepted.status == SocketLoop::AcceptStatus::exhausted) {
                    // Out of descriptors: stop listening for a moment instead of spinning on a
                    // connection that cannot be taken.
                    sockets->pause_accepting();
                    accept_paused_until = Clock::now() + kAcceptPause;
                }
                return;
            }
            SocketLoop::Socket fd = accepted.socket;
            // At the limit an idle connection is evicted to make room; when none is idle the new
            // socket is closed instead.
            if (connections.size() >= options.max_connections && !evict_one()) {
                sockets->close(fd);
                continue;
            }
            auto c = std::make_unique<Connection>();
            c->id = next_id++;
            c->fd = fd;
            c->parser = http::RequestParser(options.limits);
            c->since = c->last_read = c->last_write = Clock::now();
            // Matches the interest given to watch below, so the first arm only calls rewatch when
            // something changes.
            c->armed = SocketLoop::kRead;
            if (!sockets->watch(fd, c->id, c->armed)) {
                sockets->close(fd);
                continue;
            }
            connections.emplace(c->id, std::move(c));
        }
    }

    // Closes the connection that has waited longest for a request; false when every one is busy.
    bool evict_one() {
        Connection* oldest = nullptr;
        for (auto& [id, c] : connections) {
            // Idle means lingering, or waiting for a request with nothing left to write;
            // answering, streaming and closing connections are never evicted.
            bool idle = c->phase == Phase::lingering || (c->phase == Phase::request && !c->writing());
            if (idle && (!oldest || c->since < oldest->since)) oldest = c.get();
        }
        if (!oldest) return false;
        close(*oldest);
        return true;
    }

    // --- reading ---

    // False when the connection was closed.
    bool on_readable(Connection& c) {
        auto got = sockets->receive(c.fd, buffer);
        if (got.status == SocketLoop::Io::would_block) return true;
        if (got.status == SocketLoop::Io::failed) {
            close(c);
            return false;
        }
        if (got.status == SocketLoop::Io::ended) {
            // Setting peer_done also stops read interest on the next arm.
            c.peer_done = true;
            // A client that stops sending may still wait for the answer to what it sent.
            if (c.phase == Phase::answering || c.phase == Phase::closing) {
                arm(c);
                return true;
            }
            // A kept-alive answer still being written is finished first; flush then closes,
            // because peer_done is set.
            if (c.phase == Phase::request && c.writing()) {
                c.phase = Phase::closing;
                arm(c);
                return true;
            }
            // Nothing is pending (an idle request, a stream or a lingering connection), so the
            // client's end closes it.
            close(c);
            return false;
        }
        // Bytes read while streaming, closing or lingering are discarded; lingering relies on this
        // to drain the client.
        if (c.phase != Phase::request && c.phase != Phase::answering) return true;
        c.last_read = Clock::now();
        c.in.append(buffer.data(), got.bytes);
        if (c.phase == Phase::request) return parse(c);
        // While answering, bytes are kept for the next request, up to kMaxReadAhead through arm,
        // and parsed once the answer has gone out.
        arm(c);
        return true;
    }

    // Runs the parser over what has arrived; false when the connection was closed.
    bool parse(Connection& c) {
        // The id is kept because answer, decide or hand_over can close c and destroy it.
        const std::uint64_t id = c.id;
        while (c.phase == Phase::request) {
            // The loop feeds again after each state change, because bytes left after a header
            // block belong to the body or to the next request.
            std::size_t used = c.parser.feed(c.in);
            c.in.erase(0, used);
            switch (c.parser.state()) {
                case http::RequestParser::State::headers:
                case http::RequestParser::State::body:
                    arm(c);
                    return true;
                // decide may answer (the phase changes and the loop ends), switch the parser to
                // the body (the loop feeds again) or open a stream.
                case http::RequestParser::State::headers_ready:
                    decide(c);
                    break;
                // hand_over sets the answering phase, which ends the loop.
                case http::RequestParser::State::complete:
                    hand_over(c);
                    break;
                case http::RequestParser::State::failed: {
                    HttpAnswer a{c.parser.error_status(), "application/json", {}, json_error(c.parser.error_reason())};
                    c.keep_alive = false;
                    answer(c, std::move(a));
                    // The flush inside answer may already have closed the connection.
                    return connections.contains(id);
                }
            }
            if (!connections.contains(id)) return false;
        }
        arm(c);
        return true;
    }

    void decide(Connection& c) {
        const http::Request& request = c.parser.request();
        // A HEAD answer keeps the body's Content-Length but leaves the body out.
        c.head_only = request.method == "HEAD";
        c.keep_alive = request.keep_alive;
        Reaction r;
        try {
            r = on_headers(request);
        } catch (const std::exception& e) {
            r = Reaction::respond(HttpAnswer{500, "application/json", {}, json_error(e.what())});
        }
        switch (r.kind) {
            case Reaction::Kind::answer:
                // An unread body cannot be told from the next request, so the connection ends.
                if (request.has_body()) c.keep_alive = false;
                answer(c, std::move(r.answer));
                return;
            case Reaction::Kind::read_body:
                // Only appended here; the arm that follows in parse adds write interest, so the
                // interim response goes out while the body is awaited.
                if (request.expects_continue && request.has_body()) c.out += "HTTP/1.1 100 Continue\r\n\r\n";
                c.on_body = std::move(r.on_body);
                // The body timeout counts from this point rather than from the last header byte.
                c.last_read = Clock::now();
                c.parser.read_body();
                return;
            case Reaction::Kind::stream:
                if (request.has_body()) {
                    c.keep_alive = false;
                    answer(c, HttpAnswer{400, "application/json", {}, json_error("an event stream takes no body")});
                    return;
                }
                open_stream(c, std::move(r));
                return;
        }
    }

    void hand_over(Connection& c) {
        c.phase = Phase::answering;
        // A new sequence leaves any Reply still held for an earlier request on this connection
        // unmatched.
        ++c.request_seq;
        auto on_body = std::move(c.on_body);
        // Cleared explicitly because a moved-from std::function is left in an unspecified state.
        c.on_body = nullptr;
        Reply reply(mailbox, c.id, c.request_seq);
        try {
            on_body(c.parser.take_request(), reply);
        } catch (const std::exception& e) {
            // The 500 goes through the mailbox like any answer, so if the handler already sent one
            // before throwing, the first one counts and this one is dropped.
            reply.send(HttpAnswer{500, "application/json", {}, json_error(e.what())});
        }
    }

    void open_stream(Connection& c, Reaction r) {
        c.phase = Phase::streaming;
        c.on_close = std::move(r.on_close);
        // No Content-Length here; with chunked encoding each piece becomes its own chunk.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
        for (const auto& [name, value] : r.stream_headers) head += name + ": " + value + "\r\n";
        head += "Transfer-Encoding: chunked\r\n\r\n";
        c.out += head;
        {
            std::lock_guard lock(mailbox->mutex);
            // Creates the empty queue before on_open runs, so pieces sent from on_open are kept
            // and written by the flush below.
            mailbox->streams[c.id];
        }
        if (r.on_open) r.on_open(EventStream(mailbox, c.id));
        flush(c);
    }

    // --- writing ---

    void answer(Connection& c, HttpAnswer a) {
        // The connection is kept only if the request allowed it and the client has not ended its
        // side.
        bool keep = c.keep_alive && !c.peer_done;
        std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + std::string(http::reason_phrase(a.status)) + "\r\n";
        if (!a.content_type.empty()) head += "Content-Type: " + a.content_type + "\r\n";
        for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
        head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
        if (!keep) head += "Connection: close\r\n";
        head += "\r\n";
        c.out += head;
        if (!c.head_only) c.out += a.body;
        c.last_write = Clock::now();
        // Bytes already in `in` are kept for a pipelined request; collect_mail parses them after
        // answering.
        if (keep) {
            c.phase = Phase::request;
            c.parser.reset();
            c.since = Clock::now();
        } else {
            c.phase = Phase::closing;
            // Unread input is dropped, since nothing more is parsed on this connection.
            c.in.clear();
        }
        flush(c);
    }

    // Writes what the socket takes; false when the connection was closed.
    bool flush(Connection& c) {
        // For streams, once `out` is drained, newly queued pieces are taken and written in the
        // same call until the socket blocks or the queue is empty.
        while (true) {
            while (c.writing()) {
                auto sent = sockets->send(c.fd, std::string_view(c.out).substr(c.out_pos));
                // The rest waits for a writable event; the arm at the end adds write interest.
                if (sent.status == SocketLoop::Io::would_block) break;
                if (sent.status != SocketLoop::Io::done) {
                    close(c);
                    return false;
                }
                c.out_pos += sent.bytes;
                c.last_write = Clock::now();
            }
            if (c.writing()) break;
            // Resetting the buffer after a full send keeps it from growing across answers.
            c.out.clear();
            c.out_pos = 0;
            if (c.phase == Phase::streaming && take_stream_pieces(c)) continue;
            // After a final answer, a client that has already ended is closed at once; otherwise
            // the connection lingers.
            if (c.phase == Phase::closing || (c.phase == Phase::request && c.peer_done)) {
                if (c.peer_done) {
                    close(c);
                    return false;
                }
                linger(c);
            } else if (c.phase == Phase::request) {
                // The header timeout of a kept-alive connection restarts only once its answer has
                // fully gone out.
                c.since = Clock::now();
            }
            break;
        }
        arm(c);
        return true;
    }

    // Moves the queued pieces of a stream into its output as chunks; false when there were none.
    bool take_stream_pieces(Connection& c) {
        // The queue is swapped out under the lock and formatted outside it, so senders wait only
        // for the swap.
        std::deque<std::string> pieces;
        {
            std::lock_guard lock(mailbox->mutex);
            auto it = mailbox->streams.find(c.id);
            if (it == mailbox->streams.end()) return false;
            pieces.swap(it->second);
        }
        for (const auto& p : pieces) {
            // Skipped because a zero-size chunk would end the chunked body.
            if (p.empty()) continue;
            char size[20];
            // Hex length then CRLF: a 26-byte piece gets "1a\r\n"; 20 bytes fit any 64-bit length
            // with CRLF and the terminator.
            std::snprintf(size, sizeof size, "%zx\r\n", p.size());
            c.out += size;
            c.out += p;
            c.out += "\r\n";
        }
        return !c.out.empty();
    }

    // The last answer is out: stop sending, and read what the client still sends until it
    // closes, so the answer is not lost to a reset.
    void linger(Connection& c) {
        // Sends the end of output while reads go on; on_readable discards what arrives until the
        // client closes or the linger deadline passes.
        sockets->shutdown_output(c.fd);
        c.phase = Phase::lingering;
        c.since = Clock::now();
        c.in.clear();
    }

    void collect_mail() {
        // The wake is cleared and woken reset before the swap, so a send that arrives after the
        // swap triggers a fresh wake.
        sockets->clear_wake();
        std::vector<std::tuple<std::uint64_t, std::uint64_t, HttpAnswer>> answers;
        std::vector<std::uint64_t> fed;
        {
            std::lock_guard lock(mailbox->mutex);
            mailbox->woken = false;
            answers.swap(mailbox->answers);
            fed.swap(mailbox->fed_streams);
        }
        for (auto& [id, seq, a] : answers) {
            auto it = connections.find(id);
            if (it == connections.end()) continue;
            Connection& c = *it->second;
            // Dropped when the connection has moved on or the answer belongs to an older request.
            if (c.phase != Phase::answering || c.request_seq != seq) continue;
            answer(c, std::move(a));
            // Requests the client sent meanwhile are taken up now.
            it = connections.find(id);
            if (it != connections.end() && it->second->phase == Phase::request && !it->second->in.empty()) parse(*it->second);
        }
        for (auto id : fed) {
            auto it = connections.find(id);
            if (it == connections.end()) continue;
            Connection& c = *it->second;
            // A stream still writing gets its new pieces from flush once the socket drains.
            if (c.phase == Phase::streaming && !c.writing()) flush(c);
        }
    }

    // --- time ---

    std::optional<Clock::time_point> deadline(const Connection& c) const {
        // No deadline means no timeout; an answering connection with nothing to write can wait on
        // its handler indefinitely, and streams never time out.
        std::optional<Clock::time_point> d;
        switch (c.phase) {
            case Phase::request:
                if (c.writing()) {
                    d = c.last_write + options.write_timeout;
                } else if (c.parser.state() == http::RequestParser::State::body) {
                    d = c.last_read + options.body_timeout;
                } else {
                    d = c.since + options.header_timeout;
                }
                break;
            case Phase::answering:
            case Phase::closing:
                if (c.writing()) d = c.last_write + options.write_timeout;
                break;
            case Phase::streaming:
                break;
            case Phase::lingering:
                // Lingering ends by the client closing or by this deadline, whichever comes first.
                d = c.since + options.linger;
                break;
        }
        return d;
    }

    int wait_ms() const {
        std::optional<Clock::time_point> next = accept_paused_until;
        for (const auto& [id, c] : connections) {
            auto d = deadline(*c);
            if (d && (!next || *d < *next)) next = d;
        }
        if (!next) return -1;
        // Rounded up so the wait does not end just before the deadline: 1.2 ms left gives 2.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        // Returns -1 when there is no deadline; otherwise 0 to 60000 ms, so a wait never runs past
        // a minute.
        return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
    }

    void expire() {
        auto now = Clock::now();
        if (accept_paused_until && *accept_paused_until <= now) {
            accept_paused_until.reset();
            sockets->resume_accepting();
        }
        // Ids are gathered first because close erases from the map being walked.
        std::vector<std::uint64_t> late;
        for (const auto& [id, c] : connections) {
            auto d = deadline(*c);
            if (d && *d <= now) late.push_back(id);
        }
        for (auto id : late) close(*connections.at(id));
    }
};

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::bind(LoopbackOptions options, OnHeaders on_headers) {
    auto sockets = SocketLoop::listen(options.port);
    if (!sockets) return fail(std::move(sockets.error()));
    auto loop = std::make_unique<Loop>();
    loop->options = options;
    loop->on_headers = std::move(on_headers);
    loop->sockets = std::move(*sockets);
    loop->mailbox->sockets = loop->sockets.get();
    // A configured 0 becomes 1, keeping room for at least the newest piece.
    loop->mailbox->max_stream_pieces = std::max<std::size_t>(options.max_queued_stream_pieces, 1);

    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<LoopbackServer> server(new LoopbackServer());
    // Taken from the bound socket loop rather than the options, so a port of 0 reports the port
    // actually in use.
    server->port_ = loop->sockets->port();
    server->loop_ = std::move(loop);
    return server;
}

void LoopbackServer::start() {
    // A second start is ignored, and so is a start after stop, which has reset loop_.
    if (!loop_ || loop_->thread.joinable()) return;
    // The raw pointer stays valid because stop joins the thread before resetting loop_.
    loop_->thread = std::thread([loop = loop_.get()] { loop->run(); });
}

void LoopbackServer::stop() {
    if (!loop_) return;
    // Set before the wake, so run sees it as soon as its wait returns.
    loop_->stopping = true;
    {
        std::lock_guard lock(loop_->mailbox->mutex);
        // Called directly, regardless of woken, under the same mutex Mailbox::wake uses.
        loop_->sockets->wake();
    }
    if (loop_->thread.joinable()) loop_->thread.join();
    // Destroys the Loop on this thread, after the join; this also happens when the thread was
    // never started.
    loop_.reset();
}

LoopbackServer::~LoopbackServer() { stop(); }

}  // namespace pocavel::net
