#include "bridge/browser_mode.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/bridge.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "platform/main_loop.hpp"
#include "platform/restart.hpp"
#include "shell/assets.hpp"
#include "shell/config.hpp"

namespace pocavel::bridge {

namespace {

constexpr std::size_t kThreads = 32;
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr std::size_t kMaxQueuedEvents = 1024;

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

// Server-sent events: one queue per connected page.
struct SseClient {
    std::deque<std::string> queue;
};

struct Hub {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::shared_ptr<SseClient>> clients;
    bool stopping = false;

    void publish(const std::string& name, const Json& payload) {
        std::string clean;
        for (char c : name) {
            if (c != '\n' && c != '\r') clean += c;
        }
        std::string frame = "event: " + clean + "\ndata: " + dump_compact(payload) + "\n\n";
        std::lock_guard lock(mutex);
        for (const auto& c : clients) {
            // A page that stopped reading loses the oldest events rather than growing memory.
            if (c->queue.size() >= kMaxQueuedEvents) c->queue.pop_front();
            c->queue.push_back(frame);
        }
        changed.notify_all();
    }
};

// The per-call wait of an HTTP thread for the bridge's one answer.
struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Answer> answer;
};

std::atomic<bool> stopping{false};
GMainLoop* main_loop = nullptr;

void set_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(dump_compact(body), "application/json");
}

BridgeRequestHeaders headers_of(const httplib::Request& req, std::string token) {
    BridgeRequestHeaders h;
    h.method = req.method;
    h.host = req.get_header_value("Host");
    if (req.has_header("Origin")) h.origin = req.get_header_value("Origin");
    h.content_type = req.get_header_value("Content-Type");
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

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_payload_max_length(kMaxBridgeMessage);
    server.set_keep_alive_timeout(5);
    int bound_port = 0;

    Bridge bridge(ShellHooks{[&server] {
        // Answer first, then let the new process take the port over.
        g_timeout_add(
            200,
            [](gpointer data) -> gboolean {
                static_cast<httplib::Server*>(data)->stop();
                platform::restart_process();
                return G_SOURCE_REMOVE;
            },
            &server);
    }});

    server.Post("/api/call", [&](const httplib::Request& req, httplib::Response& res) {
        auto headers = headers_of(req, req.get_header_value("X-Pocavel-Token"));
        if (auto refused = check_bridge_request(headers, bound_port, token)) {
            set_json(res, refused->status, Json{{"err", refused->reason}});
            return;
        }
        auto request = parse_bridge_message(req.body);
        if (!request) {
            set_json(res, 200, answer_envelope(fail(request.error())));
            return;
        }
        auto pending = std::make_shared<Pending>();
        platform::post_to_main([&bridge, request = std::move(*request), pending] {
            bridge.call(request, CallContext{}, [pending](Answer a) {
                std::lock_guard lock(pending->mutex);
                pending->answer = std::move(a);
                pending->done.notify_all();
            });
        });
        std::unique_lock lock(pending->mutex);
        while (!pending->answer && !stopping) pending->done.wait_for(lock, std::chrono::milliseconds(200));
        if (!pending->answer) {
            set_json(res, 503, Json{{"err", "shutting down"}});
            return;
        }
        set_json(res, 200, answer_envelope(*pending->answer));
    });

    server.Get("/api/events", [&](const httplib::Request& req, httplib::Response& res) {
        auto headers = headers_of(req, req.get_param_value("token"));
        if (auto refused = check_bridge_request(headers, bound_port, token)) {
            set_json(res, refused->status, Json{{"err", refused->reason}});
            return;
        }
        auto client = std::make_shared<SseClient>();
        {
            std::lock_guard lock(hub->mutex);
            hub->clients.insert(client);
            client->queue.push_back("retry: 1000\n: connected\n\n");
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [hub, client](std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(hub->mutex);
                hub->changed.wait_for(lock, kKeepAlive, [&] { return hub->stopping || !client->queue.empty(); });
                if (hub->stopping) {
                    lock.unlock();
                    sink.done();
                    return true;
                }
                std::deque<std::string> frames;
                frames.swap(client->queue);
                lock.unlock();
                if (frames.empty()) frames.push_back(": keep-alive\n\n");
                for (const auto& f : frames) {
                    if (!sink.write(f.data(), f.size())) return false;
                }
                return true;
            },
            [hub, client](bool) {
                std::lock_guard lock(hub->mutex);
                hub->clients.erase(client);
            });
    });

    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        if (!is_own_host(req.get_header_value("Host"), bound_port)) {
            set_json(res, 403, Json{{"err", "unknown host"}});
            return;
        }
        auto asset = shell::serve_asset(req.path);
        res.set_header("Content-Security-Policy", csp);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-store");
        if (!asset) {
            res.status = 404;
            res.set_content("not found", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(std::move(asset->body), asset->content_type);
    });

    if (port == 0) {
        bound_port = server.bind_to_any_port("127.0.0.1");
    } else {
        bound_port = server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (bound_port <= 0) {
        std::cerr << "error while running Pocavel: cannot listen on 127.0.0.1:" << port << "\n";
        return 101;
    }

    int sink = events::add_sink([hub](const std::string& name, const Json& payload) { hub->publish(name, payload); });
    std::thread listener([&server] { server.listen_after_bind(); });

    std::cout << "http://127.0.0.1:" << bound_port << "/?token=" << token << std::endl;

    main_loop = g_main_loop_new(nullptr, FALSE);
    auto stop = [](gpointer) -> gboolean {
        g_main_loop_quit(main_loop);
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGTERM, stop, nullptr);
    g_unix_signal_add(SIGINT, stop, nullptr);
    g_main_loop_run(main_loop);

    events::remove_sink(sink);
    stopping = true;
    {
        std::lock_guard lock(hub->mutex);
        hub->stopping = true;
        hub->changed.notify_all();
    }
    server.stop();
    listener.join();
    g_main_loop_unref(main_loop);
    main_loop = nullptr;
    return 0;
}

}  // namespace pocavel::bridge
