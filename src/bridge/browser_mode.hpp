#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pocavel::bridge {

// Serves the embedded page and the bridge on 127.0.0.1:`port` (0 picks a free port), prints
// "http://127.0.0.1:PORT/?token=TOKEN" as the one line on standard output, and runs until
// SIGINT or SIGTERM. Returns the exit status.
int run_browser(int port);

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

}  // namespace pocavel::bridge
