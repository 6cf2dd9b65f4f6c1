#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/service.hpp"
#include "places/call.hpp"
#include "platform/services.hpp"
#include "support/fake_services.hpp"

namespace pocavel::testing {

// The cloud service on 127.0.0.1 inside the test: every POST is recorded and answered with what
// the test scripted for its route ("/auth/v1/token?grant_type=pkce", "/auth/v1/logout",
// "/functions/v1/chat-proxy", or any path for a local model server); unscripted routes get 404.
class FakeCloud {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string type = "application/json";
    };
    struct Seen {
        std::string route;
        std::multimap<std::string, std::string> headers;
        std::string body;
        std::string header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
        bool has_header(const std::string& name) const { return headers.contains(name); }
    };

    FakeCloud() {
        server_.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::string route = req.path;
            if (req.has_param("grant_type")) route += "?grant_type=" + req.get_param_value("grant_type");
            Reply reply{404, "{}"};
            {
                std::lock_guard lock(mutex_);
                Seen seen{route, {}, req.body};
                for (const auto& [k, v] : req.headers) seen.headers.emplace(k, v);
                seen_.push_back(std::move(seen));
                if (auto it = replies_.find(route); it != replies_.end()) reply = it->second;
            }
            res.status = reply.status;
            res.set_content(reply.body, reply.type);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the loop runs would be lost and the join would hang.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeCloud() {
        server_.stop();
        thread_.join();
    }

    void on(const std::string& route, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[route] = std::move(reply);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    account::ServiceConfig config(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return account::ServiceConfig{origin(), "test-public-key", timeout};
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::vector<Seen> seen_;
};

// The real facilities with the secret store in memory and a fixed clock.
struct AccountServices {
    MemorySecretStore secrets;
    FixedClock clock;
    platform::Services services = make();

    AccountServices() { clock.at = 1'700'000'000; }

    // A call with these facilities, its folders worked out from the environment as it is now.
    places::Call call() const { return places::call_in(services); }
    AccountServices(const AccountServices&) = delete;

private:
    platform::Services make() {
        platform::Services s = platform::system_services();
        s.secrets = &secrets;
        s.clock = &clock;
        return s;
    }
};

}  // namespace pocavel::testing
