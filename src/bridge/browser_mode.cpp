#include "bridge/browser_mode.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>

#include "bridge/bridge.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "net/loopback_server.hpp"
#include "platform/main_loop.hpp"
#include "platform/restart.hpp"
#include "shell/assets.hpp"
#include "shell/config.hpp"

namespace pocavel::bridge {

namespace {

using net::HttpAnswer;
using net::Reaction;

constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr auto kKeepAliveCheck = std::chrono::seconds(1);
constexpr std::size_t kMaxQueuedEvents = 1024;
// One page holds one stream; a few more cover reloads and a second tab while old streams close.
constexpr std::size_t kMaxEventStreams = 8;

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool same_secret(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size() || expected.empty()) return false;
    return sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

std::string new_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

HttpAnswer json_answer(int status, const Json& body) { return HttpAnswer{status, "application/json", {}, dump_compact(body)}; }

// Server-sent events: the open streams, fed from whichever thread emits.
struct Hub {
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
        stream.send("retry: 1000\n: connected\n\n");
        std::lock_guard lock(mutex);
        clients.insert_or_assign(stream.id(), Client{stream, std::chrono::steady_clock::now()});
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex);
        clients.erase(id);
    }

    void publish(const std::string& name, const Json& payload) {
        std::string clean;
        for (char c : name) {
            if (c != '\n' && c != '\r') clean += c;
        }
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
            if (now - c.last_sent < kKeepAlive) continue;
            c.stream.send(": keep-alive\n\n");
            c.last_sent = now;
        }
    }
};

void keep_alive_every(std::shared_ptr<Hub> hub) {
    platform::post_after(kKeepAliveCheck, [hub] {
        hub->keep_alive();
        keep_alive_every(hub);
    });
}

// Calls handed to the bridge and not answered yet, so a stop can still answer them.
struct PendingCalls {
    std::mutex mutex;
    std::uint64_t next = 0;
    std::map<std::uint64_t, net::Reply> replies;

    std::uint64_t add(net::Reply reply) {
        std::lock_guard lock(mutex);
        replies.emplace(++next, std::move(reply));
        return next;
    }
    void answer(std::uint64_t id, const HttpAnswer& a) {
        std::optional<net::Reply> reply;
        {
            std::lock_guard lock(mutex);
            auto it = replies.find(id);
            if (it == replies.end()) return;
            reply = it->second;
            replies.erase(it);
        }
        reply->send(a);
    }
    void answer_all(const HttpAnswer& a) {
        std::map<std::uint64_t, net::Reply> left;
        {
            std::lock_guard lock(mutex);
            left.swap(replies);
        }
        for (auto& [id, r] : left) r.send(a);
    }
};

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
        std::string type = lower_ascii(r.content_type.substr(0, r.content_type.find(';')));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        if (type != "application/json") return Refusal{415, "expected application/json"};
    }
    return std::nullopt;
}

int run_browser(int port) {
    auto config = shell::app_config();
    if (!config) {
        std::cerr << "error while running Pocavel: " << config.error() << "\n";
        return 101;
    }
    if (sodium_init() < 0) {
        std::cerr << "error while running Pocavel: the random source could not start\n";
        return 101;
    }
    const std::string token = new_token();
    const std::string csp = shell::content_security_policy(shell::settings());
    auto hub = std::make_shared<Hub>();
    auto pending = std::make_shared<PendingCalls>();
    std::unique_ptr<net::LoopbackServer> server;
    int bound_port = 0;

    Bridge bridge(ShellHooks{[&server] {
        // Answer first, then let the new process take the port over.
        platform::post_after(std::chrono::milliseconds(200), [&server] {
            server->stop();
            platform::restart_process();
        });
    }});

    auto call = [&bridge, pending](net::http::Request req, net::Reply reply) {
        auto request = parse_bridge_message(req.body);
        if (!request) {
            reply.send(json_answer(200, answer_envelope(fail(request.error()))));
            return;
        }
        std::uint64_t id = pending->add(std::move(reply));
        platform::post_to_main([&bridge, request = std::move(*request), pending, id] {
            bridge.call(request, CallContext{}, [pending, id](Answer a) { pending->answer(id, json_answer(200, answer_envelope(a))); });
        });
    };

    auto route = [&](const net::http::Request& req) -> Reaction {
        if (req.path == "/api/call" && req.method == "POST") {
            auto headers = headers_of(req, req.header("X-Pocavel-Token").value_or(""));
            if (auto refused = check_bridge_request(headers, bound_port, token)) {
                return Reaction::respond(json_answer(refused->status, Json{{"err", refused->reason}}));
            }
            return Reaction::read_body(call);
        }
        if (req.path == "/api/events" && req.method == "GET") {
            auto headers = headers_of(req, req.query_param("token").value_or(""));
            if (auto refused = check_bridge_request(headers, bound_port, token)) {
                return Reaction::respond(json_answer(refused->status, Json{{"err", refused->reason}}));
            }
            if (hub->size() >= kMaxEventStreams) {
                return Reaction::respond(json_answer(429, Json{{"err", "too many event streams"}}));
            }
            auto id = std::make_shared<std::uint64_t>(0);
            return Reaction::stream(
                {{"Cache-Control", "no-store"}},
                [hub, id](net::EventStream stream) {
                    *id = stream.id();
                    hub->add(std::move(stream));
                },
                [hub, id] { hub->remove(*id); });
        }
        if (!is_own_host(req.header("Host").value_or(""), bound_port)) {
            return Reaction::respond(json_answer(403, Json{{"err", "unknown host"}}));
        }
        net::HttpHeaders page_headers{
            {"Content-Security-Policy", csp}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
        auto asset = (req.method == "GET" || req.method == "HEAD") ? shell::serve_asset(req.path) : std::nullopt;
        if (!asset) return Reaction::respond(HttpAnswer{404, "text/plain; charset=utf-8", page_headers, "not found"});
        return Reaction::respond(HttpAnswer{200, asset->content_type, page_headers, std::move(asset->body)});
    };

    net::LoopbackOptions options;
    options.port = port;
    options.limits.max_body_bytes = kMaxBridgeMessage;
    options.max_queued_stream_pieces = kMaxQueuedEvents;
    auto bound = net::LoopbackServer::bind(options, route);
    if (!bound) {
        std::cerr << "error while running Pocavel: cannot listen on 127.0.0.1:" << port << "\n";
        return 101;
    }
    server = std::move(*bound);
    bound_port = server->port();

    int sink = events::add_sink([hub](const std::string& name, const Json& payload) { hub->publish(name, payload); });
    server->start();
    keep_alive_every(hub);

    std::cout << "http://127.0.0.1:" << bound_port << "/?token=" << token << std::endl;

    platform::on_terminate_signal([] { platform::quit_main_loop(); });
    platform::run_main_loop();

    events::remove_sink(sink);
    pending->answer_all(json_answer(503, Json{{"err", "shutting down"}}));
    server->stop();
    return 0;
}

}  // namespace pocavel::bridge
