/*
 * Exercises the account session functions. Each test puts the session as JSON into a fake secret
 * store under kSessionService and kSessionAccount. A FakeCloud answers with scripted replies and
 * records the requests it receives, and a fake clock is set to kNow. The tests cover the
 * signed-out state, when a refresh is sent and how a failed one is reported, that store parse
 * errors reach the caller, and that logout tells the service and clears local state even when the
 * service never answers.
 */
#include "account/account_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "account/fake_cloud.hpp"
#include "account/session.hpp"
#include "support/fixture.hpp"

namespace pocavel::account {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::AccountServices;
using testing::FakeCloud;
using testing::ScopedEnv;
using testing::TempHome;

// The fake clock is set to this fixed time, so every expiry case is an exact offset from it.
constexpr std::time_t kNow = 1'700'000'000;
// A successful refresh reply. The NEW tokens and the new email tell a refreshed session from the
// stored one.
const std::string kRefreshReply =
    R"({"access_token":"fake-access-NEW","refresh_token":"fake-refresh-NEW","expires_at":1700003600,)"
    R"("user":{"id":"u-1","email":"new@example.com","user_metadata":{"name":"Aoi"}}})";

struct AccountState : ::testing::Test {
    TempHome home;
    // With this layout the session file lives under Library/Application Support, the path the
    // logout test creates and checks.
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "macos"};
    AccountServices fake;
    FakeCloud cloud;

    // Writes a session with tokens ending in OLD, expiring at `expires_at`, straight into the fake
    // secret store.
    void sign_in(std::uint64_t expires_at) {
        AuthSession s{"fake-access-OLD", "fake-refresh-OLD", "u-1", "a@example.com", "Aoi Ito", expires_at};
        fake.secrets.items[{kSessionService, kSessionAccount}] = session_json(s);
    }
    std::string stored() const { return fake.secrets.value(kSessionService, kSessionAccount); }
};

TEST_F(AccountState, SignedOutIsNullsAndTokenFunctionsSayAuthRequired) {
    auto state = get_auth_state(cloud.config(), fake.call());
    ASSERT_TRUE(state);
    EXPECT_EQ(dump_compact(to_json(*state)),
              R"({"is_authenticated":false,"user_id":null,"email":null,"display_name":null})");
    EXPECT_EQ(get_session_token(cloud.config(), fake.call()).error(), "AUTH_REQUIRED");
    EXPECT_EQ(get_valid_access_token(cloud.config(), fake.call()).error(), "AUTH_REQUIRED");
    // While signed out, none of these calls reaches the service.
    EXPECT_TRUE(cloud.seen().empty());
}

TEST_F(AccountState, RefreshHappensFromSixtySecondsBeforeExpiryAndNeverForZero) {
    cloud.on("/auth/v1/token?grant_type=refresh_token", {200, kRefreshReply});
    struct Case {
        std::uint64_t expires_at;
        bool refreshed;
    };
    // With the clock at kNow: 61 s left keeps the old token, 60 s left refreshes, and a past time
    // refreshes. 0 never refreshes, while 30 is far in the past and does.
    const Case cases[] = {{kNow + 61, false}, {kNow + 60, true}, {kNow - 1000, true}, {0, false}, {30, true}};
    for (const auto& c : cases) {
        sign_in(c.expires_at);
        fake.clock.at = kNow;
        std::size_t before = cloud.seen().size();
        auto token = get_session_token(cloud.config(), fake.call());
        ASSERT_TRUE(token) << token.error();
        EXPECT_EQ(cloud.seen().size() - before, c.refreshed ? 1u : 0u) << c.expires_at;
        EXPECT_EQ((*token)["access_token"], c.refreshed ? "fake-access-NEW" : "fake-access-OLD") << c.expires_at;
        auto state = get_auth_state(cloud.config(), fake.call());
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->is_authenticated);
        EXPECT_EQ(state->email, c.refreshed ? "new@example.com" : "a@example.com");
    }
    auto seen = cloud.seen();
    ASSERT_FALSE(seen.empty());
    // The first recorded request is the first refresh; it carries the OLD refresh token, the
    // public key header and a JSON content type.
    EXPECT_EQ(seen[0].body, R"({"refresh_token":"fake-refresh-OLD"})");
    EXPECT_EQ(seen[0].header("apikey"), "test-public-key");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

TEST_F(AccountState, FailedRefreshSignsOutForNowKeepsTheSessionAndSaysWhyOnce) {
    struct Case {
        FakeCloud::Reply reply;
        std::string line;
    };
    // Each case pairs a failing reply with the expected stderr line. The first shows the error
    // body echoed in compact form. The third expects the refresh token's value to appear as
    // [redacted].
    const Case cases[] = {
        {{400, R"({"error":"invalid_grant", "error_description":"Refresh Token Not Found"})"},
         "[Pocavel Auth] Refresh failed: Refresh token expired: "
         R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})"
         "\n"},
        {{502, "<html>bad gateway</html>", "text/html"}, "[Pocavel Auth] Refresh failed: Failed to parse refresh response: "},
        {{400, R"({"error":"fake-refresh-OLD is unknown"})"},
         "[Pocavel Auth] Refresh failed: Refresh token expired: {\"error\":\"[redacted] is unknown\"}\n"},
    };
    for (const auto& c : cases) {
        cloud.on("/auth/v1/token?grant_type=refresh_token", c.reply);
        sign_in(kNow);
        std::string before = stored();
        ::testing::internal::CaptureStderr();
        auto state = get_auth_state(cloud.config(), fake.call());
        std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(state);
        EXPECT_FALSE(state->is_authenticated);
        EXPECT_FALSE(state->email);
        EXPECT_THAT(err, ::testing::StartsWith(c.line));
        // A single newline means the reason is printed once per failed refresh.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(get_valid_access_token(cloud.config(), fake.call()).error(), "AUTH_REQUIRED");
    }
    // An address where nothing answers gives a transport failure, whose line carries its own
    // "Refresh failed: " prefix.
    ServiceConfig unreachable{"http://127.0.0.1:1", "k", 2s};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(get_auth_state(unreachable, fake.call())->is_authenticated);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::StartsWith("[Pocavel Auth] Refresh failed: Refresh failed: "));
}

// A 200 reply holding only a refresh token is stored as is: the missing fields become empty
// strings and expires_at becomes 0.
TEST_F(AccountState, RefreshStoresWhatItGotEvenAnEmptyToken) {
    cloud.on("/auth/v1/token?grant_type=refresh_token", {200, R"({"refresh_token":"r2"})"});
    sign_in(kNow);
    auto state = get_auth_state(cloud.config(), fake.call());
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->is_authenticated);
    EXPECT_EQ(state->user_id, "");
    EXPECT_EQ(stored(), R"({"access_token":"","refresh_token":"r2","user_id":"","email":"","display_name":"","expires_at":0})");
}

TEST_F(AccountState, StoreErrorsReachTheCaller) {
    // A stored session without access_token fails to parse, and that error reaches both callers
    // unchanged. Logout still clears the store and sends nothing.
    fake.secrets.items[{kSessionService, kSessionAccount}] = "{}";
    EXPECT_EQ(get_auth_state(cloud.config(), fake.call()).error(), "missing field `access_token`");
    EXPECT_EQ(get_session_token(cloud.config(), fake.call()).error(), "missing field `access_token`");
    logout(cloud.config(), fake.call());
    EXPECT_EQ(stored(), "");
    EXPECT_TRUE(cloud.seen().empty());
}

TEST_F(AccountState, LogoutTellsTheServiceThenForgets) {
    cloud.on("/auth/v1/logout", {204, ""});
    // A session file is created under the macOS layout to check that logout deletes it as well.
    testing::write_file(home.path() / "Library/Application Support/Pocavel/auth_session.json", "{}");
    sign_in(0);
    logout(cloud.config(), fake.call());
    auto seen = cloud.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].route, "/auth/v1/logout");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer fake-access-OLD");
    EXPECT_EQ(seen[0].header("apikey"), "test-public-key");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(stored(), "");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library/Application Support/Pocavel/auth_session.json"));

    logout(cloud.config(), fake.call());  // nobody signed in: nothing sent
    EXPECT_EQ(cloud.seen().size(), 1u);
}

TEST_F(AccountState, LogoutWithTheServiceUnreachableStillSignsOut) {
    // Accepts connections and never answers: the request ends at its time-out.
    httplib::Server silent;
    // The handler sleeps 3 s, longer than the 500 ms time-out, so logout has to give up on its
    // own.
    silent.Post("/auth/v1/logout", [](const httplib::Request&, httplib::Response&) { std::this_thread::sleep_for(3s); });
    int port = silent.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { silent.listen_after_bind(); });
    while (!silent.is_running()) std::this_thread::sleep_for(1ms);
    sign_in(0);
    auto started = std::chrono::steady_clock::now();
    logout(ServiceConfig{"http://127.0.0.1:" + std::to_string(port), "k", 500ms}, fake.call());
    // Finishing under 2500 ms shows the time-out ended the call, not the server's 3 s delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    EXPECT_EQ(stored(), "");
    silent.stop();
    serving.join();

    sign_in(0);
    // When the connection cannot be made, logout likewise clears the stored session.
    logout(ServiceConfig{"http://127.0.0.1:1", "k", 500ms}, fake.call());
    EXPECT_EQ(stored(), "");
}

}  // namespace
}  // namespace pocavel::account
