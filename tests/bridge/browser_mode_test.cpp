#include "bridge/browser_mode.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "bridge/bridge.hpp"
#include "bridge/browser_process.hpp"
#include "core/json.hpp"
#include "support/fixture.hpp"

namespace pocavel::testing {
namespace {

struct BrowserMode : ::testing::Test {
    TempHome home;
    BrowserProcess app{POCAVEL_BINARY};

    httplib::Result post(const std::string& body, httplib::Headers headers) {
        httplib::Client client("127.0.0.1", app.port());
        return client.Post("/api/call", headers, body, headers.count("Content-Type") ? "" : "application/json");
    }
    httplib::Headers good_headers() {
        return {{"X-Pocavel-Token", app.token()}, {"Origin", app.origin()}, {"Content-Type", "application/json"}};
    }
};

TEST_F(BrowserMode, PrintsOneLoopbackUrlWithALongRandomToken) {
    EXPECT_TRUE(std::regex_match(app.url(), std::regex(R"(http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{64})"))) << app.url();
    BrowserProcess second{POCAVEL_BINARY};
    EXPECT_NE(second.token(), app.token());
    EXPECT_EQ(app.stop(), 0);
}

TEST_F(BrowserMode, GoodCallsAnswerWithOkOrErr) {
    auto r = post(R"({"cmd":"shell:version","args":{}})", good_headers());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"ok":"1.3.1"})");
    r = post(R"({"cmd":"get_auto_launch"})", good_headers());
    EXPECT_EQ(r->body, R"({"ok":false})");
    r = post(R"({"cmd":"no_such"})", good_headers());
    EXPECT_EQ(r->body, R"({"err":"unknown command `no_such`"})");
    r = post("not json", good_headers());
    EXPECT_EQ(r->body, R"({"err":"invalid bridge message: not JSON"})");
    // The same page may be opened under the other loopback name.
    auto headers = good_headers();
    headers.erase("Origin");
    headers.emplace("Origin", "http://localhost:" + std::to_string(app.port()));
    headers.emplace("Host", "localhost:" + std::to_string(app.port()));
    r = post(R"({"cmd":"shell:version"})", headers);
    EXPECT_EQ(r->body, R"({"ok":"1.3.1"})");
}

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
        std::string type = headers.count("Content-Type") ? headers.find("Content-Type")->second : "";
        headers.erase("Content-Type");
        auto r = client.Post("/api/call", headers, R"({"cmd":"set_auto_launch","args":{"enabled":true}})", type);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
    }
    // None of them reached the command.
    EXPECT_FALSE(fs::exists(home.path() / "Library/LaunchAgents/com.pocavel.app.plist"));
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
    auto missing = client.Get("/assets/none.js");
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(client.Get("/../../etc/passwd")->status, 404);
    auto foreign = client.Get("/", {{"Host", "evil.example"}});
    EXPECT_EQ(foreign->status, 403);
}

TEST_F(BrowserMode, EventStreamNeedsTheTokenAndAnOwnOrigin) {
    httplib::Client client("127.0.0.1", app.port());
    EXPECT_EQ(client.Get("/api/events")->status, 401);
    EXPECT_EQ(client.Get("/api/events?token=" + std::string(64, 'a'))->status, 401);
    EXPECT_EQ(client.Get("/api/events?token=" + app.token(), {{"Origin", "http://evil.example"}})->status, 403);
}

TEST_F(BrowserMode, HugeBodyIsRefusedAndTheServerStaysUp) {
    std::string body = R"({"cmd":"shell:version","args":{"pad":")" + std::string(bridge::kMaxBridgeMessage, 'x') + "\"}}";
    auto r = post(body, good_headers());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(post(R"({"cmd":"shell:version"})", good_headers())->body, R"({"ok":"1.3.1"})");
}

TEST_F(BrowserMode, RestartStartsTheProgramAfreshWithANewToken) {
    std::string old_token = app.token();
    auto r = post(R"({"cmd":"shell:restart"})", good_headers());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"ok":null})");
    app.next_url();
    ASSERT_GT(app.port(), 0);
    EXPECT_NE(app.token(), old_token);
    EXPECT_EQ(post(R"({"cmd":"shell:version"})", good_headers())->body, R"({"ok":"1.3.1"})");
    auto stale = good_headers();
    stale.erase("X-Pocavel-Token");
    stale.emplace("X-Pocavel-Token", old_token);
    EXPECT_EQ(post(R"({"cmd":"shell:version"})", stale)->status, 401);
    EXPECT_EQ(app.stop(), 0);
}

TEST(BrowserModeCommandLine, BadPortIsAUsageError) {
    for (const char* port : {"abc", "70000", "-1", ""}) {
        auto r = run_pocavel({"--browser", "--port", port});
        EXPECT_EQ(r.exit_code, 2) << port;
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
}

TEST(BrowserModeChecks, OriginIsOptionalOnlyForReading) {
    bridge::BridgeRequestHeaders get{"GET", "127.0.0.1:5000", std::nullopt, "", "tok"};
    EXPECT_FALSE(bridge::check_bridge_request(get, 5000, "tok"));
    bridge::BridgeRequestHeaders post{"POST", "LOCALHOST:5000", "http://localhost:5000", "Application/JSON", "tok"};
    EXPECT_FALSE(bridge::check_bridge_request(post, 5000, "tok"));
    post.origin = "http://127.0.0.1:5000";  // a page opened as localhost never sends this origin
    EXPECT_EQ(bridge::check_bridge_request(post, 5000, "tok")->status, 403);
    EXPECT_EQ(bridge::check_bridge_request(get, 5000, "")->status, 401);  // an empty token never matches
}

}  // namespace
}  // namespace pocavel::testing
