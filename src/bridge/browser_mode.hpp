#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.hpp"
#include "core/json.hpp"
#include "net/loopback_server.hpp"

namespace pocavel::bridge {

// What a request carries that decides whether it may reach the bridge.
struct BridgeRequestHeaders {
    std::string method;                 // "GET" or "POST"
    std::string host;                   // the Host header
    std::optional<std::string> origin;  // the Origin header, when sent
    std::string content_type;           // the Content-Type header ("" when absent)
    std::string token;                  // from X-Pocavel-Token (POST) or ?token= (GET)
};

// Nothing when the request may pass, otherwise the HTTP status and the reason. `port` is the
// server's own port and `token` the per-launch token.
struct Refusal {
    int status;
    std::string reason;
};
std::optional<Refusal> check_bridge_request(const BridgeRequestHeaders& request, int port, std::string_view token);

// Only our own names for the loopback address, so a page of another site that resolved its own
// name to 127.0.0.1 cannot reach the server.
bool is_own_host(std::string_view host, int port);

// The loopback server's limits for browser mode: bodies up to the bridge's message limit, and
// event streams that drop their oldest events past a queue of 1024.
net::LoopbackOptions browser_server_options(int port);

// Browser mode's HTTP side: the bridge's routes on the loopback server (POST /api/call and the
// event stream GET /api/events), checked from the headers before any body byte is read. Copies
// share one set of streams and waiting calls.
class BrowserRoutes {
public:
    // Whatever is not the bridge's: reached only with our own Host.
    using PageRoute = std::function<net::Reaction(const net::http::Request&)>;

    // A fresh per-launch token; libsodium must be initialised. `bridge` outlives every request.
    explicit BrowserRoutes(const Bridge& bridge);

    const std::string& token() const { return token_; }

    // The reaction to a request on the server at `port`; called on the server's thread.
    net::Reaction route(const net::http::Request& request, int port, const PageRoute& page) const;

    // Sends an event to every open stream, from any thread.
    void publish(const std::string& name, const Json& payload) const;
    // A comment on each stream that has been silent for 15 s, so it does not look dead; call
    // about once a second.
    void keep_alive() const;
    // Answers every call still waiting ({"err": reason}), for a server that is stopping.
    void answer_waiting(int status, const std::string& reason) const;

    struct Hub;
    struct PendingCalls;

private:
    const Bridge* bridge_;
    std::string token_;
    std::shared_ptr<Hub> hub_;
    std::shared_ptr<PendingCalls> pending_;
};

}  // namespace pocavel::bridge
