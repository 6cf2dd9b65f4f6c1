/*
 * Runs browser mode from start to shutdown. It first checks the application configuration and the
 * libsodium random source, and returns 101 if either fails. It then builds the bridge over the
 * shared command table and binds a loopback server. Each request goes to the browser routes, which
 * fall back to a page handler serving the embedded assets with fixed security headers. The lambdas
 * capture `server` and `bound_port` by reference before either is set, so both are filled in right
 * after binding. Until the main loop ends, bridge events are forwarded to the routes and a
 * keep-alive runs every second. On the way out the event sink is removed, waiting requests get 503
 * and the server is stopped.
 */
#include "shell/browser_start.hpp"

#include <sodium.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/browser_mode.hpp"
#include "core/events.hpp"
#include "net/loopback_server.hpp"
#include "platform/main_loop.hpp"
#include "platform/restart.hpp"
#include "shell/assets.hpp"
#include "shell/commands.hpp"
#include "shell/config.hpp"

namespace pocavel::shell {

namespace {

// The interval between keep-alive calls.
constexpr auto kKeepAliveCheck = std::chrono::seconds(1);

// Each run schedules the next one, so the chain goes on as long as the main loop handles posted
// work; `routes` is copied into each closure.
void keep_alive_every(bridge::BrowserRoutes routes) {
    platform::post_after(kKeepAliveCheck, [routes] {
        routes.keep_alive();
        keep_alive_every(routes);
    });
}

}  // namespace

int run_browser(int port) {
    auto config = app_config();
    if (!config) {
        std::cerr << "error while running Pocavel: " << config.error() << "\n";
        return 101;
    }
    // A negative result is the only failure; a return of 1 (already initialized) counts as
    // success.
    if (sodium_init() < 0) {
        std::cerr << "error while running Pocavel: the random source could not start\n";
        return 101;
    }
    const std::string csp = content_security_policy(settings());
    std::unique_ptr<net::LoopbackServer> server;
    int bound_port = 0;

    // The hook runs during a request, so the stop and restart are posted 200 ms later to let the
    // answer leave first; `server` is set before any request can arrive.
    bridge::Bridge bridge(command_table(), bridge::ShellHooks{[&server] {
        // Answer first, then let the new process take the port over.
        platform::post_after(std::chrono::milliseconds(200), [&server] {
            server->stop();
            platform::restart_process();
        });
    }});
    bridge::BrowserRoutes routes(bridge);

    auto page = [&csp](const net::http::Request& req) -> net::Reaction {
        net::HttpHeaders page_headers{
            {"Content-Security-Policy", csp}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
        // Only GET and HEAD are looked up, so any other method gets the 404 answer with the same
        // headers.
        auto asset = (req.method == "GET" || req.method == "HEAD") ? serve_asset(req.path) : std::nullopt;
        if (!asset) return net::Reaction::respond(net::HttpAnswer{404, "text/plain; charset=utf-8", page_headers, "not found"});
        return net::Reaction::respond(net::HttpAnswer{200, asset->content_type, page_headers, std::move(asset->body)});
    };
    // `bound_port` is read at each request, so routing sees the port actually bound, not the 0
    // that may have been asked for.
    auto route = [&](const net::http::Request& req) { return routes.route(req, bound_port, page); };

    auto bound = net::LoopbackServer::bind(bridge::browser_server_options(port), route);
    if (!bound) {
        std::cerr << "error while running Pocavel: cannot listen on 127.0.0.1:" << port << "\n";
        return 101;
    }
    server = std::move(*bound);
    // With a requested port of 0 this is the free port the system picked, and it is the port
    // printed below.
    bound_port = server->port();

    // The returned id is kept so the sink can be removed before the server goes away.
    int sink = events::add_sink([routes](const std::string& name, const Json& payload) { routes.publish(name, payload); });
    server->start();
    keep_alive_every(routes);

    // std::endl flushes, so a process reading standard output gets the address and token at once.
    std::cout << "http://127.0.0.1:" << bound_port << "/?token=" << routes.token() << std::endl;

    platform::on_terminate_signal([] { platform::quit_main_loop(); });
    platform::run_main_loop();

    // The shutdown order is: stop event delivery, answer anything still waiting, then close the
    // server.
    events::remove_sink(sink);
    routes.answer_waiting(503, "shutting down");
    server->stop();
    return 0;
}

}  // namespace pocavel::shell
