/*
 * Serves the bridge over HTTP on the loopback server. route checks the host, origin, per-launch
 * token and content type from the headers alone. It then either reads a POST body into a bridge
 * call or opens a server-sent event stream. A POST's reply is parked in PendingCalls under a fresh
 * id, and the call is posted to the main thread. The bridge's responder later sends the reply by
 * that id, and answer_waiting empties the same map when the server stops. Hub and PendingCalls sit
 * behind shared pointers captured by the route lambdas, so they outlive the reaction that created
 * them.
 */
#include "bridge/browser_mode.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "core/json.hpp"
#include "platform/main_loop.hpp"

namespace pocavel::bridge {

namespace {

using net::HttpAnswer;
using net::Reaction;

// A stream whose last frame is at least this old gets a keep-alive comment.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// Passed to the server as max_queued_stream_pieces.
constexpr std::size_t kMaxQueuedEvents = 1024;
// One page holds one stream; a few more cover reloads and a second tab while old streams close.
constexpr std::size_t kMaxEventStreams = 8;

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    // Each char is cast to unsigned char before std::tolower, because a negative value is
    // undefined there for bytes of 0x80 and above.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool same_secret(std::string_view given, std::string_view expected) {
    // Lengths are compared first because sodium_memcmp needs equal-sized inputs. An empty expected
    // value always refuses.
    if (given.size() != expected.size() || expected.empty()) return false;
    return sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

std::string new_token() {
    // 32 random bytes become 64 hex characters; the buffer holds 65 to leave room for the
    // terminating NUL.
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

HttpAnswer json_answer(int status, const Json& body) { return HttpAnswer{status, "application/json", {}, dump_compact(body)}; }

}  // namespace

// Server-sent events: the open streams, fed from whichever thread emits.
struct BrowserRoutes::Hub {
    struct Client {
        net::EventStream stream;
        std::chrono::steady_clock::time_point last_sent;
    };
    std::mutex mutex;
    std::map<std::uint64_t, Client> clients;

    std::size_t size() {
        std::lock_guard lock(mutex);
        return clients.size();
    }

    void add(net::EventStream stream) {
        // "retry: 1000" asks the browser's EventSource to reconnect after 1000 ms. This frame is
        // sent before the lock is taken.
        stream.send("retry: 1000\n: connected\n\n");
        std::lock_guard lock(mutex);
        // Keyed by stream id, so a repeated id replaces the earlier client.
        clients.insert_or_assign(stream.id(), Client{stream, std::chrono::steady_clock::now()});
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex);
        clients.erase(id);
    }

    void publish(const std::string& name, const Json& payload) {
        std::string clean;
        // CR and LF are dropped so the event name stays on the single "event:" line and cannot end
        // the frame early.
        for (char c : name) {
            if (c != '\n' && c != '\r') clean += c;
        }
        // For example, name "scan" with payload {"n":1} gives "event: scan\ndata: {"n":1}\n\n".
        std::string frame = "event: " + clean + "\ndata: " + dump_compact(payload) + "\n\n";
        auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        for (auto& [id, c] : clients) {
            c.stream.send(frame);
            c.last_sent = now;
        }
    }

    // A comment after 15 s of silence keeps a quiet stream from looking dead.
    void keep_alive() {
        auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        for (auto& [id, c] : clients) {
            // Only streams that have sent nothing for 15 s or more get the comment; publish resets
            // last_sent.
            if (now - c.last_sent < kKeepAlive) continue;
            c.stream.send(": keep-alive\n\n");
            c.last_sent = now;
        }
    }
};

// Calls handed to the bridge and not answered yet, so a stop can still answer them.
struct BrowserRoutes::PendingCalls {
    std::mutex mutex;
    std::uint64_t next = 0;
    std::map<std::uint64_t, net::Reply> replies;

    std::uint64_t add(net::Reply reply) {
        std::lock_guard lock(mutex);
        // The pre-increment makes ids start at 1.
        replies.emplace(++next, std::move(reply));
        return next;
    }
    void answer(std::uint64_t id, const HttpAnswer& a) {
        std::optional<net::Reply> reply;
        {
            std::lock_guard lock(mutex);
            auto it = replies.find(id);
            if (it == replies.end()) return;
            // The reply is copied out and erased under the lock but sent after the lock is
            // released. An id already taken by answer_all returns without sending, so each reply
            // is sent at most once.
            reply = it->second;
            replies.erase(it);
        }
        reply->send(a);
    }
    void answer_all(const HttpAnswer& a) {
        std::map<std::uint64_t, net::Reply> left;
        {
            std::lock_guard lock(mutex);
            // The swap empties the shared map under the lock, so a later answer for any of these
            // ids finds nothing.
            left.swap(replies);
        }
        for (auto& [id, r] : left) r.send(a);
    }
};

namespace {

BridgeRequestHeaders headers_of(const net::http::Request& req, std::string token) {
    BridgeRequestHeaders h;
    h.method = req.method;
    h.host = req.header("Host").value_or("");
    h.origin = req.header("Origin");
    h.content_type = req.header("Content-Type").value_or("");
    h.token = std::move(token);
    return h;
}

}  // namespace

bool is_own_host(std::string_view host, int port) {
    std::string p = ":" + std::to_string(port);
    std::string h = lower_ascii(host);
    return h == "127.0.0.1" + p || h == "localhost" + p;
}

std::optional<Refusal> check_bridge_request(const BridgeRequestHeaders& r, int port, std::string_view token) {
    if (!is_own_host(r.host, port)) return Refusal{403, "unknown host"};
    // A same-origin fetch sends its Origin with every POST; an EventSource of the same origin may
    // leave it out. Whatever is sent must be exactly the page's own origin.
    if (r.origin) {
        if (lower_ascii(*r.origin) != "http://" + lower_ascii(r.host)) return Refusal{403, "foreign origin"};
    } else if (r.method != "GET") {
        return Refusal{403, "missing origin"};
    }
    if (!same_secret(r.token, token)) return Refusal{401, "invalid token"};
    if (r.method == "POST") {
        // Parameters after ';' and trailing spaces are cut. For example, "Application/JSON;
        // charset=utf-8" becomes "application/json".
        std::string type = lower_ascii(r.content_type.substr(0, r.content_type.find(';')));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        if (type != "application/json") return Refusal{415, "expected application/json"};
    }
    return std::nullopt;
}

net::LoopbackOptions browser_server_options(int port) {
    net::LoopbackOptions options;
    options.port = port;
    // The body limit equals the bridge's message limit, so a body the server accepts can still
    // pass check_message_limits.
    options.limits.max_body_bytes = kMaxBridgeMessage;
    options.max_queued_stream_pieces = kMaxQueuedEvents;
    return options;
}

BrowserRoutes::BrowserRoutes(const Bridge& bridge)
    : bridge_(&bridge), token_(new_token()), hub_(std::make_shared<Hub>()), pending_(std::make_shared<PendingCalls>()) {}

void BrowserRoutes::publish(const std::string& name, const Json& payload) const { hub_->publish(name, payload); }

void BrowserRoutes::keep_alive() const { hub_->keep_alive(); }

void BrowserRoutes::answer_waiting(int status, const std::string& reason) const {
    pending_->answer_all(json_answer(status, Json{{"err", reason}}));
}

net::Reaction BrowserRoutes::route(const net::http::Request& req, int port, const PageRoute& page) const {
    if (req.path == "/api/call" && req.method == "POST") {
        // The POST token comes from the X-Pocavel-Token header.
        auto headers = headers_of(req, req.header("X-Pocavel-Token").value_or(""));
        if (auto refused = check_bridge_request(headers, port, token_)) {
            return Reaction::respond(json_answer(refused->status, Json{{"err", refused->reason}}));
        }
        // The lambda captures the bridge pointer and the pending shared pointer by value, not
        // this, so it does not depend on this BrowserRoutes object staying alive.
        return Reaction::read_body([bridge = bridge_, pending = pending_](net::http::Request req, net::Reply reply) {
            auto request = parse_bridge_message(req.body);
            if (!request) {
                // A malformed body gets HTTP 200 with an {"err": ...} envelope and never enters
                // the pending map.
                reply.send(json_answer(200, answer_envelope(fail(request.error()))));
                return;
            }
            // The reply is registered before the call is posted, so answer_waiting can still
            // answer it if the server stops first.
            std::uint64_t id = pending->add(std::move(reply));
            // The bridge is called on the main thread; its responder may run later on a worker
            // thread.
            platform::post_to_main([bridge, request = std::move(*request), pending, id] {
                bridge->call(request, CallContext{}, [pending, id](Answer a) { pending->answer(id, json_answer(200, answer_envelope(a))); });
            });
        });
    }
    if (req.path == "/api/events" && req.method == "GET") {
        // An event stream carries its token in the query string, because EventSource cannot set
        // request headers.
        auto headers = headers_of(req, req.query_param("token").value_or(""));
        if (auto refused = check_bridge_request(headers, port, token_)) {
            return Reaction::respond(json_answer(refused->status, Json{{"err", refused->reason}}));
        }
        if (hub_->size() >= kMaxEventStreams) {
            return Reaction::respond(json_answer(429, Json{{"err", "too many event streams"}}));
        }
        // The id is shared by the open and close callbacks. It is filled in when the stream opens,
        // so the close callback removes the matching client.
        auto id = std::make_shared<std::uint64_t>(0);
        return Reaction::stream(
            {{"Cache-Control", "no-store"}},
            [hub = hub_, id](net::EventStream stream) {
                *id = stream.id();
                hub->add(std::move(stream));
            },
            [hub = hub_, id] { hub->remove(*id); });
    }
    // Pages and other paths still need one of our own Host names.
    if (!is_own_host(req.header("Host").value_or(""), port)) {
        return Reaction::respond(json_answer(403, Json{{"err", "unknown host"}}));
    }
    return page(req);
}

}  // namespace pocavel::bridge
