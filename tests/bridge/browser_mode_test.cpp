/*
 * Runs the built program in browser mode through BrowserProcess, which reports the port, token,
 * origin and URL the process prints. The tests drive its local HTTP bridge with httplib clients,
 * or with RawConnection sockets where hand-written framing is needed. Each BrowserMode test builds
 * its own TempHome and process. Helpers produce a request that passes every check, so each case
 * changes only one header or framing detail. The cases cover credentials, body limits, malformed
 * framing, per-token event stream caps, idle and slow connections, and restart. The file ends by
 * calling check_bridge_request directly, without a server.
 */
#include "bridge/browser_mode.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/browser_process.hpp"
#include "core/json.hpp"
#include "support/fixture.hpp"

namespace pocavel::testing {
namespace {

// Adjacent string literals splice the POCAVEL_VERSION literal between the raw parts, giving
// {"ok":"<version>"}, the exact reply to shell:version.
const std::string kVersionAnswer = R"({"ok":")" POCAVEL_VERSION R"("})";

struct BrowserMode : ::testing::Test {
    // Declared before app, so it is built before the process starts and destroyed after it,
    // because members are constructed in declaration order and destroyed in reverse.
    TempHome home;
    BrowserProcess app{pocavel::testing::pocavel_binary()};

    httplib::Result post(const std::string& body, httplib::Headers headers) {
        httplib::Client client("127.0.0.1", app.port());
        // A new client is made per call. The default JSON type is passed as the content-type
        // argument only when the caller's headers lack a Content-Type.
        return client.Post("/api/call", headers, body, headers.count("Content-Type") ? "" : "application/json");
    }
    // These are the three credentials a call needs; tests remove or replace one at a time.
    httplib::Headers good_headers() {
        return {{"X-Pocavel-Token", app.token()}, {"Origin", app.origin()}, {"Content-Type", "application/json"}};
    }
    // The header lines of a call that passes every check, up to the body's framing.
    std::string call_head() {
        // The head ends after the last header's "\r\n". The caller appends the body framing
        // headers, the blank "\r\n" line and the body.
        std::string host = "127.0.0.1:" + std::to_string(app.port());
        return "POST /api/call HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host + "\r\nX-Pocavel-Token: " +
               app.token() + "\r\nContent-Type: application/json\r\n";
    }
    // The event stream carries its token in the query string, with no Origin header.
    std::string events_request() {
        return "GET /api/events?token=" + app.token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
               "\r\n\r\n";
    }
};

// `count` chunks of 1 MiB each.
std::string mib_chunk() { return "100000\r\n" + std::string(1 << 20, 'x') + "\r\n"; }

TEST_F(BrowserMode, PrintsOneLoopbackUrlWithALongRandomToken) {
    // 64 hex digits carry 256 bits. A second process must draw a different token, and stop must
    // report 0.
    EXPECT_TRUE(std::regex_match(app.url(), std::regex(R"(http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{64})"))) << app.url();
    BrowserProcess second{pocavel::testing::pocavel_binary()};
    EXPECT_NE(second.token(), app.token());
    EXPECT_EQ(app.stop(), 0);
}

TEST_F(BrowserMode, GoodCallsAnswerWithOkOrErr) {
    auto r = post(R"({"cmd":"shell:version","args":{}})", good_headers());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, kVersionAnswer);
    r = post(R"({"cmd":"get_auto_launch"})", good_headers());
    // Auto-launch starts out off in a new home.
    EXPECT_EQ(r->body, R"({"ok":false})");
    r = post(R"({"cmd":"no_such"})", good_headers());
    EXPECT_EQ(r->body, R"({"err":"unknown command `no_such`"})");
    r = post("not json", good_headers());
    EXPECT_EQ(r->body, R"({"err":"invalid bridge message: not JSON"})");
    // The same page may be opened under the other loopback name.
    auto headers = good_headers();
    // httplib::Headers is a multimap, so erasing first makes emplace replace Origin rather than
    // add a second copy. Host and Origin move to localhost together, on the same port.
    headers.erase("Origin");
    headers.emplace("Origin", "http://localhost:" + std::to_string(app.port()));
    headers.emplace("Host", "localhost:" + std::to_string(app.port()));
    r = post(R"({"cmd":"shell:version"})", headers);
    EXPECT_EQ(r->body, kVersionAnswer);
}

// A missing or wrong token gives 401, a foreign or mismatched Host or Origin gives 403, and a
// non-JSON body type gives 415. The "token prefix" case shows that the whole token must match, not
// just a leading part.
TEST_F(BrowserMode, RefusesCallsWithoutEveryCredential) {
    std::string port = std::to_string(app.port());
    struct Case {
        const char* what;
        std::string header;
        std::optional<std::string> value;  // nothing: header removed
        int status;
    };
    for (const Case& c : {
             Case{"no token", "X-Pocavel-Token", std::nullopt, 401},
             Case{"wrong token", "X-Pocavel-Token", std::string(64, '0'), 401},
             Case{"token prefix", "X-Pocavel-Token", app.token().substr(0, 32), 401},
             Case{"foreign host", "Host", "evil.example:" + port, 403},
             Case{"host on another port", "Host", "127.0.0.1:1", 403},
             Case{"foreign origin", "Origin", "http://evil.example", 403},
             Case{"origin of other port", "Origin", "http://127.0.0.1:1", 403},
             Case{"origin over https", "Origin", "https://127.0.0.1:" + port, 403},
             Case{"no origin", "Origin", std::nullopt, 403},
             Case{"text body", "Content-Type", "text/plain", 415},
             Case{"form body", "Content-Type", "application/x-www-form-urlencoded", 415},
         }) {
        auto headers = good_headers();
        headers.erase(c.header);
        if (c.value) headers.emplace(c.header, *c.value);
        httplib::Client client("127.0.0.1", app.port());
        // The case's Content-Type is taken out of the header set and passed through Post's
        // content-type argument. In the "text body" case that is text/plain; otherwise it is
        // application/json.
        std::string type = headers.count("Content-Type") ? headers.find("Content-Type")->second : "";
        headers.erase("Content-Type");
        // set_auto_launch is used because it leaves a file on disk, which proves below whether any
        // refused call reached the command.
        auto r = client.Post("/api/call", headers, R"({"cmd":"set_auto_launch","args":{"enabled":true}})", type);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
    }
    // None of them reached the command.
    EXPECT_FALSE(fs::exists(home.path() / "Library/LaunchAgents/com.pocavel.app.plist"));
    // "application/json; charset=utf-8" is accepted, so the type check ignores parameters after
    // the media type. The plist then appears under the test home.
    auto ok = post(R"({"cmd":"set_auto_launch","args":{"enabled":true}})",
                   {{"X-Pocavel-Token", app.token()}, {"Origin", app.origin()}, {"Content-Type", "application/json; charset=utf-8"}});
    EXPECT_EQ(ok->body, R"({"ok":null})");
    EXPECT_TRUE(fs::exists(home.path() / "Library/LaunchAgents/com.pocavel.app.plist"));
}

TEST_F(BrowserMode, ServesTheEmbeddedPageUnderItsPolicy) {
    httplib::Client client("127.0.0.1", app.port());
    auto index = client.Get("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(index->body.find("id=\"root\""), std::string::npos);
    std::string policy = index->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
    // Unknown asset paths and attempts to climb out with "../" both get 404. A foreign Host is
    // refused even for the page.
    auto missing = client.Get("/assets/none.js");
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(client.Get("/../../etc/passwd")->status, 404);
    auto foreign = client.Get("/", {{"Host", "evil.example"}});
    EXPECT_EQ(foreign->status, 403);
}

TEST_F(BrowserMode, EventStreamNeedsTheTokenAndAnOwnOrigin) {
    httplib::Client client("127.0.0.1", app.port());
    // A missing token and a wrong 64-character token both give 401. The right token with a foreign
    // Origin gives 403.
    EXPECT_EQ(client.Get("/api/events")->status, 401);
    EXPECT_EQ(client.Get("/api/events?token=" + std::string(64, 'a'))->status, 401);
    EXPECT_EQ(client.Get("/api/events?token=" + app.token(), {{"Origin", "http://evil.example"}})->status, 403);
}

TEST_F(BrowserMode, HugeBodyIsRefusedAndTheServerStaysUp) {
    // The padding alone is kBridge::kMaxBridgeMessage bytes, so the whole body is strictly over
    // the limit.
    std::string body = R"({"cmd":"shell:version","args":{"pad":")" + std::string(bridge::kMaxBridgeMessage, 'x') + "\"}}";
    auto r = post(body, good_headers());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    // The server must keep answering after refusing the oversized body.
    EXPECT_EQ(post(R"({"cmd":"shell:version"})", good_headers())->body, kVersionAnswer);
}

TEST_F(BrowserMode, ChunkedFloodIsRefusedFromItsHeadersWithoutBeingRead) {
    // VmHWM is the process's peak resident size as read by proc_status_kib.
    long peak_before = proc_status_kib(app.pid(), "VmHWM");
    ASSERT_GT(peak_before, 0);
    RawConnection c(app.port());
    // No token, no Origin, a foreign Host: refused before a byte of the body is kept.
    ASSERT_TRUE(c.send_all("POST /api/call HTTP/1.1\r\nHost: evil.example\r\nContent-Type: application/json\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n"));
    std::string chunk = mib_chunk();
    // Up to 64 MiB is offered. The loop stops early once a send fails, for example when the server
    // has already closed the connection.
    for (int i = 0; i < 64 && c.send_all(chunk); ++i) {
    }
    auto r = c.read_response();
    EXPECT_EQ(r.status, 403) << r.head;
    // The reply names the host, although the token and Origin are missing too.
    EXPECT_EQ(r.body, R"({"err":"unknown host"})");
    EXPECT_TRUE(c.closed_within(std::chrono::seconds(5)));
    long peak_after = proc_status_kib(app.pid(), "VmHWM");
    // Peak growth must stay under 32 * 1024 KiB, half of what was offered, so the body cannot have
    // been buffered in full.
    EXPECT_LT(peak_after - peak_before, 32 * 1024) << "resident peak grew from " << peak_before << " KiB";
    EXPECT_EQ(post(R"({"cmd":"shell:version"})", good_headers())->body, kVersionAnswer);
}

TEST_F(BrowserMode, ChunkedBodyPastTheLimitIs413AndEndsTheConnection) {
    RawConnection c(app.port());
    // This head passes every check, so only the 10 MiB chunked body can trigger the 413.
    ASSERT_TRUE(c.send_all(call_head() + "Transfer-Encoding: chunked\r\n\r\n"));
    std::string chunk = mib_chunk();
    for (int i = 0; i < 10 && c.send_all(chunk); ++i) {
    }
    // The terminating zero-size chunk may fail to send if the server has already closed; the
    // result is ignored.
    c.send_all("0\r\n\r\n");
    auto r = c.read_response();
    EXPECT_EQ(r.status, 413) << r.head;
    EXPECT_NE(r.head.find("Connection: close"), std::string::npos) << r.head;
    EXPECT_TRUE(c.closed_within(std::chrono::seconds(5)));

    // A chunked call within the limit is an ordinary call.
    RawConnection small(app.port());
    std::string body = R"({"cmd":"shell:version"})";
    char size[16];
    // The chunk size is written in hex: the 23-byte body becomes "17".
    std::snprintf(size, sizeof size, "%zx", body.size());
    ASSERT_TRUE(small.send_all(call_head() + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n"));
    r = small.read_response();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kVersionAnswer);
}

TEST_F(BrowserMode, MalformedFramingAndDoubledHeadersAre400) {
    std::string body = R"({"cmd":"shell:version"})";
    std::string host = "127.0.0.1:" + std::to_string(app.port());
    std::vector<std::pair<std::string, std::string>> cases;
    // Content-Length must be plain decimal digits with nothing around them. Exponents, padding
    // spaces, hex, lists and signs all give 400.
    for (const char* length : {"1e9", " 12", "0x10", "12, 12", "-23", "+23", "23 "}) {
        cases.emplace_back(std::string("Content-Length: ") + length, call_head() + "Content-Length: " + length + "\r\n\r\n" + body);
    }
    // A repeated Content-Length is refused even when both copies agree.
    cases.emplace_back("two lengths", call_head() + "Content-Length: 23\r\nContent-Length: 23\r\n\r\n" + body);
    cases.emplace_back("two hosts", call_head() + "Host: " + host + "\r\nContent-Length: 23\r\n\r\n" + body);
    // The lowercase "origin:" still counts as a second Origin, so header names are compared
    // without regard to case.
    cases.emplace_back("two origins", call_head() + "origin: http://" + host + "\r\nContent-Length: 23\r\n\r\n" + body);
    // A doubled Host is refused on a plain page GET as well, even when the first Host is the right
    // one.
    cases.emplace_back("foreign second host", "GET / HTTP/1.1\r\nHost: " + host + "\r\nHost: evil.example\r\n\r\n");
    for (const auto& [what, request] : cases) {
        RawConnection c(app.port());
        ASSERT_TRUE(c.send_all(request)) << what;
        auto r = c.read_response();
        EXPECT_EQ(r.status, 400) << what << "\n" << r.head << r.body;
    }
    // The well-formed call on the same terms passes.
    RawConnection c(app.port());
    // The same head with a single valid Content-Length succeeds, so the refusals above came from
    // the framing alone.
    ASSERT_TRUE(c.send_all(call_head() + "Content-Length: 23\r\n\r\n" + body));
    EXPECT_EQ(c.read_response().body, kVersionAnswer);
}

TEST_F(BrowserMode, EventStreamsPerTokenAreCapped) {
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(std::make_unique<RawConnection>(app.port()));
        ASSERT_TRUE(streams.back()->send_all(events_request()));
        // Each stream signals it is open by sending the ": connected" comment line. Eight streams
        // per token are allowed, and the ninth gets 429.
        ASSERT_TRUE(streams.back()->read_until(": connected\n\n")) << "stream " << i;
    }
    RawConnection extra(app.port());
    ASSERT_TRUE(extra.send_all(events_request()));
    auto r = extra.read_response();
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.body, R"({"err":"too many event streams"})");
    // Calls still answer while every stream is open, and a closed stream frees its place.
    EXPECT_EQ(post(R"({"cmd":"shell:version"})", good_headers())->body, kVersionAnswer);
    // Destroying the connection closes its socket. The server may notice that late, so reopening
    // is retried up to 50 times, with 2 s reads and 100 ms pauses.
    streams.pop_back();
    bool reopened = false;
    for (int attempt = 0; attempt < 50 && !reopened; ++attempt) {
        RawConnection again(app.port());
        again.send_all(events_request());
        reopened = again.read_until(": connected\n\n", std::chrono::milliseconds(2000));
        if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(reopened);
}

TEST_F(BrowserMode, CallsAnswerPromptlyWhileManyConnectionsIdle) {
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<RawConnection>(app.port()));
        // Half of them start a request and never finish it.
        if (i % 2) idle.back()->send_all("POST /api/call HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    auto start = std::chrono::steady_clock::now();
    auto r = post(R"({"cmd":"shell:version"})", good_headers());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, kVersionAnswer);
    // A good call must still be answered within 5 s despite 100 idle or stalled connections.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(BrowserMode, ConnectionsWithoutCompleteHeadersAreClosed) {
    RawConnection silent(app.port());
    RawConnection slow(app.port());
    // The header line is left open, so the headers never complete.
    ASSERT_TRUE(slow.send_all("GET / HTTP/1.1\r\nX-Slow: "));
    // One byte at a time keeps each read short but never completes the headers.
    auto start = std::chrono::steady_clock::now();
    while (!slow.closed() && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        if (!slow.send_all("a")) break;
        // closed_within doubles as a pause of up to 250 ms between bytes.
        slow.closed_within(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(slow.closed() || !slow.send_all("a"));
    // Trickling bytes must not keep the connection alive: the server closes it within 10 s however
    // steadily data arrives. The silent connection must also be closed shortly after.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(silent.closed_within(std::chrono::seconds(2)));
}

TEST_F(BrowserMode, RestartStartsTheProgramAfreshWithANewToken) {
    std::string old_token = app.token();
    auto r = post(R"({"cmd":"shell:restart"})", good_headers());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"ok":null})");
    // next_url waits for the restarted process's new URL; its port and token are then read afresh.
    app.next_url();
    ASSERT_GT(app.port(), 0);
    EXPECT_NE(app.token(), old_token);
    EXPECT_EQ(post(R"({"cmd":"shell:version"})", good_headers())->body, kVersionAnswer);
    auto stale = good_headers();
    stale.erase("X-Pocavel-Token");
    stale.emplace("X-Pocavel-Token", old_token);
    // The old token is refused with 401 once the program has restarted.
    EXPECT_EQ(post(R"({"cmd":"shell:version"})", stale)->status, 401);
    EXPECT_EQ(app.stop(), 0);
}

TEST(BrowserModeCommandLine, BadPortIsAUsageError) {
    // Non-numeric, over 65535, negative and empty ports all exit with code 2 and a usage message.
    for (const char* port : {"abc", "70000", "-1", ""}) {
        auto r = run_pocavel({"--browser", "--port", port});
        EXPECT_EQ(r.exit_code, 2) << port;
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
}

TEST(BrowserModeChecks, OriginIsOptionalOnlyForReading) {
    bridge::BridgeRequestHeaders get{"GET", "127.0.0.1:5000", std::nullopt, "", "tok"};
    // An empty result means the request passes. A GET with no Origin is accepted.
    EXPECT_FALSE(bridge::check_bridge_request(get, 5000, "tok"));
    bridge::BridgeRequestHeaders post{"POST", "LOCALHOST:5000", "http://localhost:5000", "Application/JSON", "tok"};
    // An uppercase Host and media type still pass, so both are compared without regard to case.
    EXPECT_FALSE(bridge::check_bridge_request(post, 5000, "tok"));
    // The Origin must name the same host as the Host header, not merely any loopback name.
    post.origin = "http://127.0.0.1:5000";  // a page opened as localhost never sends this origin
    EXPECT_EQ(bridge::check_bridge_request(post, 5000, "tok")->status, 403);
    EXPECT_EQ(bridge::check_bridge_request(get, 5000, "")->status, 401);  // an empty token never matches
}

}  // namespace
}  // namespace pocavel::testing
