/*
 * Runs a real LoopbackServer on a loopback port and talks to it over a raw socket connection. The
 * handler passed to serve() decides a Reaction for each request from its headers alone. The
 * Reaction answers at once, reads the body and hands over a Reply, or opens an event stream. The
 * tests check that pipelined answers go out in request order whichever thread sends them, and
 * which connection gives way once max_connections is reached.
 */
#include "net/loopback_server.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "bridge/browser_process.hpp"

namespace pocavel::testing {
namespace {

using namespace std::chrono_literals;
using net::HttpAnswer;
using net::LoopbackOptions;
using net::LoopbackServer;
using net::Reaction;

std::unique_ptr<LoopbackServer> serve(LoopbackOptions options, LoopbackServer::OnHeaders on_headers) {
    auto server = LoopbackServer::bind(options, std::move(on_headers));
    // A failed bind surfaces as an exception carrying the server's error text.
    if (!server) throw std::runtime_error(server.error());
    (*server)->start();
    return std::move(*server);
}

TEST(LoopbackServer, AnswersFromOtherThreadsInRequestOrder) {
    std::vector<std::thread> workers;
    std::mutex m;
    // The mutex guards the workers vector. Handlers add to it while the test thread later joins
    // its entries.
    auto server = serve({}, [&](const net::http::Request&) {
        return Reaction::read_body([&](net::http::Request req, net::Reply reply) {
            std::lock_guard lock(m);
            // A pipelined request waits for the late answer of the one before it; a second answer
            // to the same request is dropped.
            auto delay = req.path == "/a" ? 200ms : 0ms;
            workers.emplace_back([req = std::move(req), reply, delay] {
                std::this_thread::sleep_for(delay);
                reply.send(HttpAnswer{200, "text/plain", {}, req.path + ":" + req.body});
                reply.send(HttpAnswer{500, "text/plain", {}, "second answer"});
            });
        });
    });
    RawConnection c(server->port());
    // Both requests go out in one write, so the server must parse them back to back from one
    // buffer.
    ASSERT_TRUE(c.send_all("GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi"));
    auto first = c.read_response();
    auto second = c.read_response();
    EXPECT_EQ(first.body, "/a:");
    EXPECT_EQ(second.body, "/b:hi");
    // A status of 200 here shows that the "second answer" with status 500 was never sent in place
    // of the first.
    EXPECT_EQ(second.status, 200);
    EXPECT_FALSE(c.closed_within(300ms));  // kept alive
    server->stop();
    std::lock_guard lock(m);
    for (auto& w : workers) w.join();
}

TEST(LoopbackServer, PastTheBoundTheLongestWaitingConnectionMakesRoom) {
    LoopbackOptions options;
    options.max_connections = 3;
    // The long header timeout ensures that idle connections are closed only to make room, never by
    // timing out during the test.
    options.header_timeout = 60s;
    auto server = serve(options, [](const net::http::Request& req) {
        if (req.path == "/stream") return Reaction::stream({}, [](net::EventStream s) { s.send("hello"); }, [] {});
        return Reaction::respond(HttpAnswer{200, "text/plain", {}, "ok"});
    });
    auto open = [&] {
        auto c = std::make_unique<RawConnection>(server->port());
        std::this_thread::sleep_for(50ms);  // accepted in the order opened
        return c;
    };
    // Three idle connections fill every place. The fourth pushes out the first, the one that has
    // waited longest, and leaves the second open.
    auto first = open(), second = open(), third = open();
    auto fourth = open();
    EXPECT_TRUE(first->closed_within(2s));
    EXPECT_FALSE(second->closed_within(100ms));
    ASSERT_TRUE(fourth->send_all("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(fourth->read_response().body, "ok");

    // Streams are never pushed out: with every place taken by one, a newcomer is closed at once.
    for (auto* c : {second.get(), third.get(), fourth.get()}) {
        ASSERT_TRUE(c->send_all("GET /stream HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(c->read_until("hello"));
    }
    // All three places now hold open streams, none of which is pushed out, so the fifth connection
    // is the one closed.
    auto fifth = open();
    EXPECT_TRUE(fifth->closed_within(2s));
    EXPECT_FALSE(second->closed_within(100ms));
}

}  // namespace
}  // namespace pocavel::testing
