/*
 * Tests browser sign-in: the PKCE pieces (base64url, the challenge, the authorize URL, query
 * parsing and the pages), the exchange of an auth code at the fake token route with storing of the
 * resulting session, and the loopback listener that get_google_auth_url starts to wait for the
 * browser's GET of /auth/callback. Raw sockets drive that listener with stray, split, oversized
 * and malformed requests, checking that each one is answered or closed while the attempt keeps
 * waiting. A sink collects events for the test's lifetime, and each listener test ends in
 * wait_until_finished so that no attempt spills into the next test.
 */
#include "account/sign_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <random>
#include <thread>

#include "account/fake_cloud.hpp"
#include "core/events.hpp"
#include "core/text.hpp"
#include "net/loopback_server.hpp"
#include "support/fixture.hpp"

namespace pocavel::account {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::AccountServices;
using testing::FakeCloud;
using testing::ScopedEnv;
using testing::TempHome;

// Every event emitted while it lives.
class EventLog {
public:
    EventLog() {
        // add_sink returns an id, kept here for removal; the lock is there because the sink can be
        // called from the listener's thread as well as the test's.
        id_ = events::add_sink([this](const std::string& name, const Json& payload) {
            std::lock_guard lock(mutex_);
            seen_.emplace_back(name, payload);
        });
    }
    // Removing the sink in the destructor stops events from reaching a log that no longer exists.
    ~EventLog() { events::remove_sink(id_); }
    // Returns a copy, so callers can compare it without holding the lock.
    std::vector<std::pair<std::string, Json>> all() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    int id_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, Json>> seen_;
};

using Events = std::vector<std::pair<std::string, Json>>;

// Listening on 127.0.0.1 (on any free port unless one is given) while it lives.
std::unique_ptr<net::LoopbackServer> listening(int port = 0) {
    net::LoopbackOptions options;
    // Port 0 lets the system choose a free port; the handler answers 204 to every request.
    options.port = port;
    auto server = net::LoopbackServer::bind(options, [](const net::http::Request&) {
        return net::Reaction::respond(net::HttpAnswer{204, "", {}, ""});
    });
    // A failed bind gives null, which callers test for.
    return server ? std::move(*server) : nullptr;
}

// A port nothing listens on right now.
std::uint16_t free_port() {
    // The probe is destroyed on return, which frees the port; the result is 0 only when the probe
    // itself could not bind.
    auto probe = listening();
    return probe ? static_cast<std::uint16_t>(probe->port()) : 0;
}

bool accepts_connections(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    // A successful connect shows that something is listening; the socket is closed at once either
    // way.
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

void wait_until_finished() {
    // Polls every millisecond for up to 30 s and then asserts that the attempt has ended, so a
    // hung attempt fails the test instead of hanging it.
    auto until = std::chrono::steady_clock::now() + 30s;
    while (sign_in_active() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(sign_in_active());
}

// A marker that exchange_raw appends to the answer; a server never sends it.
constexpr const char* kStillOpen = "<still open after 5 s>";

// Sends each of `writes` on a fresh connection, 150 ms apart so each goes out as its own segment,
// then (unless `keep_open`) closes the sending side, and returns everything the listener answered
// until it closed the connection; kStillOpen when it did not close it within 5 s.
std::string exchange_raw(std::uint16_t port, const std::vector<std::string>& writes, bool keep_open = false) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "connect failed";
    }
    // TCP_NODELAY sends each write without waiting to merge it with the next, which together with
    // the 150 ms gap keeps the segments apart.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The 5 s receive time-out makes recv fail with EAGAIN or EWOULDBLOCK, which the loop below
    // turns into kStillOpen.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(150ms);
        std::string_view rest = writes[i];
        while (!rest.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE; a
            // failed send abandons the rest of that write, but later writes are still tried.
            ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Half-closing tells the listener that no more bytes follow while the answer can still be
    // read; keep_open instead leaves a silent client for the header time-out to deal with.
    if (!keep_open) ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[4096];
    for (;;) {
        // Reads until the peer closes (0) or an error occurs; on a time-out the marker is appended
        // before the loop ends.
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) answer += kStillOpen;
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string exchange_raw(std::uint16_t port, std::string bytes) {
    return exchange_raw(port, std::vector<std::string>{std::move(bytes)});
}

std::string get(std::uint16_t port, const std::string& target) {
    // A minimal request; the answer is whatever arrives before the listener closes the connection.
    return exchange_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Everything up to the first CRLF; for an empty answer find gives npos and the whole empty string
// comes back, so a connection closed without an answer reads as "".
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The first flight of a TLS 1.3 client that took the port for an https one.
std::string tls_client_hello() {
    // A two-byte big-endian length: for example, 300 becomes the bytes 0x01 and 0x2C.
    auto be16 = [](std::size_t n) { return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; };
    const std::string host = "127.0.0.1";
    std::string extensions = std::string("\x00\x00", 2) + be16(host.size() + 5) + be16(host.size() + 3) +
                             std::string(1, '\0') + be16(host.size()) + host +
                             std::string("\x00\x0a\x00\x04\x00\x02\x00\x1d", 8) +  // supported groups: x25519
                             std::string("\x00\x2b\x00\x03\x02\x03\x04", 7);       // supported versions: 1.3
    // Only fixed bytes are used, so every run sends the same hello.
    std::string hello = std::string("\x03\x03", 2) + std::string(32, '\x5a') + '\x20' + std::string(32, '\x7e') +
                        std::string("\x00\x06\x13\x01\x13\x02\x13\x03\x01\x00", 10) + be16(extensions.size()) +
                        extensions;
    // Each layer is prefixed with the length of what it wraps, computed from the inner string, so
    // changing an extension keeps the framing right.
    std::string handshake = std::string("\x01\x00", 2) + be16(hello.size()) + hello;
    return std::string("\x16\x03\x01", 3) + be16(handshake.size()) + handshake;
}

// The token values have distinct names so that later checks can search errors, events and files
// for them; expires_at is one hour past the fixed clock.
const std::string kTokenReply =
    R"({"access_token":"fake-access-7Q","refresh_token":"fake-refresh-9Z","expires_at":1700003600,)"
    R"("user":{"id":"u-1","email":"a@example.com","user_metadata":{"full_name":"Aoi Ito","name":"aoi"}}})";

// ---- Pieces ---------------------------------------------------------------------------------------

TEST(SignInPieces, Base64UrlAndChallengeFollowRfc7636) {
    // No padding: 1 byte gives 2 characters, 2 bytes give 3, and 3 bytes give 4.
    EXPECT_EQ(base64url(""), "");
    EXPECT_EQ(base64url("f"), "Zg");
    EXPECT_EQ(base64url("fo"), "Zm8");
    EXPECT_EQ(base64url("foo"), "Zm9v");
    // Bytes that standard base64 would write as + and / come out as - and _.
    EXPECT_EQ(base64url("\xfb\xff\xfe"), "-__-");
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // 64 bytes encode to 86 characters (64·4/3 rounded up, with no padding); the S256 challenge is
    // a 32-byte SHA-256 digest, which makes 43 characters.
    std::string verifier = base64url(std::string(64, '\xff'));
    EXPECT_EQ(verifier.size(), 86u);
    EXPECT_EQ(code_challenge(verifier).size(), 43u);
    EXPECT_EQ(verifier.find('='), std::string::npos);
}

TEST(SignInPieces, AuthorizeUrlPercentEncodesTheRedirectTarget) {
    // Only unreserved characters stay as they are; a space becomes %20 rather than +, and é is
    // encoded as its two UTF-8 bytes.
    EXPECT_EQ(percent_encode("AZaz09-._~ /:?&=%+é"), "AZaz09-._~%20%2F%3A%3F%26%3D%25%2B%C3%A9");
    ServiceConfig service{"https://x.example", "k"};
    // The redirect target is the service origin's auth-redirect function, percent-encoded inside
    // redirect_to, while the challenge goes in as it is.
    EXPECT_EQ(authorize_url(service, "abc-_"),
              "https://x.example/auth/v1/authorize?provider=google&redirect_to="
              "https%3A%2F%2Fx.example%2Ffunctions%2Fv1%2Fauth-redirect&code_challenge=abc-_&code_challenge_method=S256");
}

TEST(SignInPieces, QueryValuesAreDecodedNamesAreNot) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        std::string query;
        Map expected;
    };
    // Names stay raw and '+' stays '+'; a bad or non-UTF-8 escape empties the value; a repeated
    // name keeps the last value; empty pairs are skipped; a bare name maps to ""; and only the
    // first '=' splits name from value.
    const Case cases[] = {
        {"code=ab%2Fc%3d&state=1", Map{{"code", "ab/c="}, {"state", "1"}}},
        {"co%64e=x", Map{{"co%64e", "x"}}},
        {"code=a+b", Map{{"code", "a+b"}}},
        {"code=%E3%81%82", Map{{"code", "あ"}}},
        {"code=%FF", Map{{"code", ""}}},
        {"code=1&code=2", Map{{"code", "2"}}},
        {"&&error&x==y%3d", Map{{"error", ""}, {"x", "=y="}}},
        {"code=%zz", Map{{"code", ""}}},
        {"code=ab%4", Map{{"code", ""}}},
        {"", Map{}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_query(c.query), c.expected) << c.query;
}

TEST(SignInPieces, PagesAndAnswerFormat) {
    // Each of the five HTML-special characters becomes an entity, the apostrophe as a hex
    // reference.
    EXPECT_EQ(escape_html("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#x27;");
    std::string error = render_error_html("T<", "M&");
    // The error page is a single line, with the title and the message escaped.
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_THAT(error, StartsWith("<!DOCTYPE html><html lang=\"ja\">"));
    EXPECT_THAT(error, HasSubstr("<h2>T&lt;</h2><p>M&amp;"));
    EXPECT_THAT(error, HasSubstr("\xF0\x9F\x91\xBB"));
    EXPECT_TRUE(error.ends_with("</p></div></body></html>"));

    std::string ok = success_html();
    // The success page has exactly 27 newlines and none at the end, so any change to its layout
    // changes this count.
    EXPECT_EQ(std::count(ok.begin(), ok.end(), '\n'), 27);
    EXPECT_FALSE(ok.ends_with("\n"));
    EXPECT_TRUE(text::is_valid_utf8(ok));
    for (char c : ok) EXPECT_GT(static_cast<unsigned char>(c), 0) << "only ASCII: the Japanese is written as references";
    EXPECT_THAT(ok, HasSubstr("<span class=\"highlight\">Pocavel</span>"));
}

// ---- Code exchange ----------------------------------------------------------------------------------

struct Exchange : ::testing::Test {
    // Each test gets a fresh temporary home, fresh fake facilities and a fake cloud on its own
    // port.
    TempHome home;
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "macos"};
    AccountServices fake;
    FakeCloud cloud;
};

TEST_F(Exchange, SuccessStoresTheSessionFromTheRequestWeSent) {
    // The route includes the grant_type, which the fake folds into its key.
    cloud.on("/auth/v1/token?grant_type=pkce", {200, kTokenReply});
    ASSERT_TRUE(exchange_auth_code(cloud.config(), fake.call(), "the/code", "ver"));
    auto seen = cloud.seen();
    ASSERT_EQ(seen.size(), 1u);
    // The body is compact JSON holding the code as given, not escaped, and the verifier.
    EXPECT_EQ(seen[0].body, R"({"auth_code":"the/code","code_verifier":"ver"})");
    EXPECT_EQ(seen[0].header("apikey"), "test-public-key");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // The stored record takes user_id from user.id and display_name from user_metadata.full_name.
    EXPECT_EQ(fake.secrets.value(kSessionService, kSessionAccount),
              R"({"access_token":"fake-access-7Q","refresh_token":"fake-refresh-9Z","user_id":"u-1",)"
              R"("email":"a@example.com","display_name":"Aoi Ito","expires_at":1700003600})");
}

TEST_F(Exchange, FailuresAndTheirTexts) {
    struct Case {
        FakeCloud::Reply reply;
        std::string error;  // prefix
    };
    // A non-200 reply gives the status with its reason and the body re-serialised compact (note
    // the space after the comma is gone); a non-JSON or truncated 200 body is a parse failure; a
    // missing or empty access_token gives "Empty access token".
    const Case cases[] = {
        {{400, R"({"error":"invalid_grant", "error_description":"bad code"})"},
         R"(Token exchange failed (400 Bad Request): {"error":"invalid_grant","error_description":"bad code"})"},
        {{503, R"({"msg":"down"})"}, R"(Token exchange failed (503 Service Unavailable): {"msg":"down"})"},
        {{200, "<html>oops</html>", "text/html"}, "Failed to parse token response: "},
        {{200, R"({"access_token":"","user":{}})"}, "Empty access token"},
        {{200, R"({"user":{"id":"u"}})"}, "Empty access token"},
        {{200, "{\"access_token\":\"fake-access-7Q"}, "Failed to parse token response: "},
    };
    for (const auto& c : cases) {
        cloud.on("/auth/v1/token?grant_type=pkce", c.reply);
        auto result = exchange_auth_code(cloud.config(), fake.call(), "c0de-9", "ver-9");
        ASSERT_FALSE(result) << c.reply.body;
        // Prefixes are matched because parse failures carry the parser's detail after the colon.
        EXPECT_THAT(result.error(), StartsWith(c.error));
        // The truncated body contains the token text, and the error must not quote it.
        EXPECT_THAT(result.error(), ::testing::Not(HasSubstr("fake-access-7Q")));
    }
    // An empty verifier is refused with its own message.
    EXPECT_EQ(exchange_auth_code(cloud.config(), fake.call(), "code", "").error(), "Missing PKCE verifier");

    // The 2 s time-out bounds the failed connect to a port where nothing listens.
    ServiceConfig unreachable{"http://127.0.0.1:" + std::to_string(free_port()), "k", 2s};
    EXPECT_THAT(exchange_auth_code(unreachable, fake.call(), "code", "ver").error(), StartsWith("Token exchange failed: "));

    cloud.on("/auth/v1/token?grant_type=pkce", {200, kTokenReply});
    // The store fails after a good exchange: the error is the store's own with the prefix, and
    // nothing is left stored.
    fake.secrets.failure = "store locked";
    EXPECT_EQ(exchange_auth_code(cloud.config(), fake.call(), "code", "ver").error(), "Keychain への保存に失敗: store locked");
    EXPECT_EQ(fake.secrets.value(kSessionService, kSessionAccount), "");
}

TEST(SignInPieces, SessionFromTokenResponseFillsGaps) {
    struct Case {
        std::string body;
        AuthSession expected;
    };
    // Shows the fallbacks: a full_name that is not a string gives way to name; a negative or
    // fractional expires_at becomes 0; a user or body that is not an object leaves the fields
    // empty.
    const Case cases[] = {
        {R"({"access_token":"a","refresh_token":"r","expires_at":5,"user":{"id":"i","email":"e","user_metadata":{"full_name":7,"name":"n"}}})",
         {"a", "r", "i", "e", "n", 5}},
        {R"({"access_token":"a","expires_at":-5,"user":"x"})", {"a", "", "", "", "", 0}},
        {R"({"access_token":"a","expires_at":5.5,"user":{"user_metadata":{}}})", {"a", "", "", "", "", 0}},
        {R"([])", {"", "", "", "", "", 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(session_from_token_response(Json::parse(c.body)), c.expected) << c.body;
}

// ---- The listener ----------------------------------------------------------------------------------

struct Listener : ::testing::Test {
    TempHome home;
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "macos"};
    AccountServices fake;
    FakeCloud cloud;
    EventLog events;
    // A free port, a 20 s deadline so that a stuck attempt still ends, and a 300 ms header
    // time-out so that silent connections are dropped quickly.
    SignInOptions options = [] {
        SignInOptions o;
        o.port = free_port();
        o.deadline = 20s;
        o.header_timeout = 300ms;
        return o;
    }();

    // Waiting in TearDown keeps one test's attempt from overlapping the next test's start.
    void TearDown() override { wait_until_finished(); }
    std::string start() {
        // Opens the listener and returns the authorize URL; a failure is recorded as a test
        // failure and gives "".
        auto url = get_google_auth_url(cloud.config(), fake.call(), options);
        EXPECT_TRUE(url) << url.error();
        return url.value_or("");
    }
};

TEST_F(Listener, StrayRequestsGet404ThenTheCallbackSignsIn) {
    cloud.on("/auth/v1/token?grant_type=pkce", {200, kTokenReply});
    std::string url = start();
    EXPECT_THAT(url, StartsWith(cloud.origin() + "/auth/v1/authorize?provider=google&redirect_to="));
    EXPECT_TRUE(url.ends_with("&code_challenge_method=S256"));
    // The challenge is read back from the URL so it can later be compared with the verifier the
    // exchange sends.
    auto challenge = parse_query(url.substr(url.find('?') + 1)).at("code_challenge");
    EXPECT_EQ(challenge.size(), 43u);

    // Stray paths get a 404 page and leave the attempt waiting; the callback path with a trailing
    // slash counts as a different path.
    std::string stray = get(options.port, "/favicon.ico");
    EXPECT_EQ(status_line(stray), "HTTP/1.1 404 Not Found");
    EXPECT_THAT(stray, HasSubstr("ページが見つかりません"));
    EXPECT_EQ(status_line(get(options.port, "/auth/callback/")), "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(sign_in_active());
    // The browser's request, arriving in two segments.
    std::string answer =
        exchange_raw(options.port, std::vector<std::string>{"GET /auth/callback?co", "de=ab%2Fcd HTTP/1.1\r\n\r\n"});
    // The split request is put back together before it is judged, and its code decodes to ab/cd.
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    EXPECT_THAT(answer, HasSubstr("\r\nContent-Type: text/html; charset=utf-8\r\n"));
    EXPECT_THAT(answer, HasSubstr("\r\nCache-Control: no-store\r\n"));
    EXPECT_THAT(answer, HasSubstr("Pocavel</span>"));
    wait_until_finished();

    // A successful attempt emits a single auth-complete event with "ok".
    EXPECT_EQ(events.all(), (Events{{"auth-complete", "ok"}}));
    auto seen = cloud.seen();
    ASSERT_EQ(seen.size(), 1u);
    auto sent = Json::parse(seen[0].body);
    EXPECT_EQ(sent["auth_code"], "ab/cd");
    std::string verifier = sent["code_verifier"];
    EXPECT_EQ(verifier.size(), 86u);
    // Hashing the verifier the exchange sent must give the challenge the URL published.
    EXPECT_EQ(code_challenge(verifier), challenge);
    EXPECT_THAT(fake.secrets.value(kSessionService, kSessionAccount), HasSubstr("fake-access-7Q"));
}

TEST_F(Listener, CallbackOutcomes) {
    struct Case {
        std::string query;
        FakeCloud::Reply token;
        std::string status;
        std::size_t exchanges;
    };
    // A provider error wins over a code and is answered 200 but still fails; a missing, empty or
    // undecodable code is a 400 with no exchange; a failed exchange is answered 500. Every case
    // shows the same failure page and emits auth-error with kSignInRejected.
    const Case cases[] = {
        {"?error=access_denied&error_description=no&code=c", {200, kTokenReply}, "HTTP/1.1 200 OK", 0},
        {"?code=", {200, kTokenReply}, "HTTP/1.1 400 Bad Request", 0},
        {"?state=1", {200, kTokenReply}, "HTTP/1.1 400 Bad Request", 0},
        {"", {200, kTokenReply}, "HTTP/1.1 400 Bad Request", 0},
        {"?code=%FF", {200, kTokenReply}, "HTTP/1.1 400 Bad Request", 0},
        {"?code=%G0", {200, kTokenReply}, "HTTP/1.1 400 Bad Request", 0},
        {"?code=c", {400, R"({"error":"invalid_grant"})"}, "HTTP/1.1 500 Internal Server Error", 1},
        {"?code=c", {200, R"({"access_token":""})"}, "HTTP/1.1 500 Internal Server Error", 1},
    };
    // A running total, because the fake cloud's record is never cleared between cases.
    std::size_t exchanges = 0;
    for (const auto& c : cases) {
        cloud.on("/auth/v1/token?grant_type=pkce", c.token);
        start();
        std::string answer = get(options.port, "/auth/callback" + c.query);
        EXPECT_EQ(status_line(answer), c.status) << c.query;
        EXPECT_THAT(answer, HasSubstr("ログインを完了できませんでした"));
        wait_until_finished();
        exchanges += c.exchanges;
        EXPECT_EQ(cloud.seen().size(), exchanges) << c.query;
        EXPECT_EQ(events.all().back(), (std::pair<std::string, Json>{"auth-error", kSignInRejected})) << c.query;
    }
    // Exactly one event per attempt.
    EXPECT_EQ(events.all().size(), std::size(cases));
    EXPECT_EQ(fake.secrets.value(kSessionService, kSessionAccount), "");
}

// Whatever a connection does short of a GET of the callback, it is answered or closed, and the
// browser's return that follows still signs in.
TEST_F(Listener, StrayConnectionsLeaveTheAttemptWaiting) {
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        bool keep_open;
        std::string answer;  // the status line; "" when closed without one
    };
    // A connection is closed with no answer when no full line arrives or the header time-out
    // passes; a TLS hello or a request with no target gets 400; other paths and methods, and a
    // callback GET with a body, get 404; a request line over 8 KiB gets 431.
    const Case cases[] = {
        {"closed without a byte", {}, false, ""},
        {"silent past the header time-out", {}, true, ""},
        {"a callback cut off before its line end", {"GET /auth/callback?code=c"}, false, ""},
        {"a TLS ClientHello", {tls_client_hello()}, false, "HTTP/1.1 400 Bad Request"},
        {"a request in two segments", {"GET /favi", "con.ico HTTP/1.1\r\n\r\n"}, false, "HTTP/1.1 404 Not Found"},
        {"a request line over 8 KiB",
         {"GET /auth/callback?code=" + std::string(8200, 'c') + " HTTP/1.1\r\n\r\n"},
         false,
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"another path", {"GET /auth/other?code=c HTTP/1.1\r\n\r\n"}, false, "HTTP/1.1 404 Not Found"},
        {"no request target", {"GET\r\n\r\n"}, false, "HTTP/1.1 400 Bad Request"},
        {"a GET of the callback with a body",
         {"GET /auth/callback?code=c HTTP/1.1\r\nContent-Length: 1\r\n\r\nx"},
         false,
         "HTTP/1.1 404 Not Found"},
        {"HEAD of the callback", {"HEAD /auth/callback?code=c HTTP/1.1\r\n\r\n"}, false, "HTTP/1.1 404 Not Found"},
        {"POST to the callback",
         {"POST /auth/callback HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
          "Content-Length: 6\r\n\r\ncode=c"},
         false,
         "HTTP/1.1 404 Not Found"},
    };
    cloud.on("/auth/v1/token?grant_type=pkce", {200, kTokenReply});
    std::size_t exchanges = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the stored session first means each case's final sign-in is observed afresh.
        ASSERT_TRUE(fake.secrets.erase(kSessionService, kSessionAccount));
        start();
        std::string answer = exchange_raw(options.port, c.writes, c.keep_open);
        EXPECT_EQ(status_line(answer), c.answer);
        // The attempt survives the stray connection, and no exchange has been made.
        EXPECT_TRUE(sign_in_active());
        EXPECT_EQ(cloud.seen().size(), exchanges);

        // The real callback then completes the same attempt.
        EXPECT_EQ(status_line(get(options.port, "/auth/callback?code=fake-code-Q4")), "HTTP/1.1 200 OK");
        wait_until_finished();
        EXPECT_EQ(events.all().back(), (std::pair<std::string, Json>{"auth-complete", "ok"}));
        EXPECT_THAT(fake.secrets.value(kSessionService, kSessionAccount), HasSubstr("fake-access-7Q"));
        ASSERT_EQ(cloud.seen().size(), ++exchanges);
        EXPECT_EQ(Json::parse(cloud.seen().back().body)["auth_code"], "fake-code-Q4");
    }
    EXPECT_EQ(events.all().size(), std::size(cases));
}

TEST_F(Listener, OneAttemptAtATimeAndTheDeadlineEndsIt) {
    // With a short deadline the attempt ends on its own and reports kSignInFailed, which differs
    // from the kSignInRejected of a bad callback.
    options.deadline = 400ms;
    start();
    // A second start during an attempt is refused with kSignInBusy and does not disturb the first.
    auto second = get_google_auth_url(cloud.config(), fake.call(), options);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), kSignInBusy);
    EXPECT_TRUE(sign_in_active());
    wait_until_finished();
    EXPECT_EQ(events.all(), (Events{{"auth-error", kSignInFailed}}));
    // The listening socket is closed once the attempt ends.
    EXPECT_FALSE(accepts_connections(options.port));
    // The port and the flag are free again at once.
    start();
    // A second start right after the first proves that both the port and the flag are free.
    wait_until_finished();
}

// The page's Cancel: the waiting attempt ends at once, says nothing, and the browser's late return
// finds no one listening; a new attempt can start right away.
TEST_F(Listener, CancelEndsAWaitingAttemptAtOnceAndALateCallbackIsNotTaken) {
    cloud.on("/auth/v1/token?grant_type=pkce", {200, kTokenReply});
    // A cancel with nothing waiting returns false.
    EXPECT_FALSE(cancel_sign_in());
    start();
    EXPECT_EQ(status_line(get(options.port, "/favicon.ico")), "HTTP/1.1 404 Not Found");
    // Cancel returns true only when it ended a waiting attempt.
    ASSERT_TRUE(cancel_sign_in());
    // Released by the time the cancel answers, not some time later.
    EXPECT_FALSE(sign_in_active());
    EXPECT_FALSE(accepts_connections(options.port));
    // Nothing accepts the connection, so exchange_raw returns its "connect failed" marker.
    EXPECT_EQ(get(options.port, "/auth/callback?code=late-code"), "connect failed");
    EXPECT_FALSE(cancel_sign_in());

    start();
    ASSERT_TRUE(cancel_sign_in());
    EXPECT_FALSE(sign_in_active());
    // A cancelled attempt makes no exchange, emits no event and stores nothing.
    EXPECT_TRUE(cloud.seen().empty());
    EXPECT_TRUE(events.all().empty());
    EXPECT_EQ(fake.secrets.value(kSessionService, kSessionAccount), "");
}

// Once the browser is back the code is being exchanged: a cancel then changes nothing, and the
// attempt reports its outcome.
TEST_F(Listener, CancelAfterTheBrowserIsBackLeavesTheExchangeToFinish) {
    // A token service that takes the request and never answers it.
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    // Binding to port 0 lets the system pick a port, which getsockname then reads back; the socket
    // listens but never reads, so the exchange's request hangs until the socket is closed.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof addr;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &length);
    ServiceConfig service{"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "test-public-key", 2s};

    ASSERT_TRUE(get_google_auth_url(service, fake.call(), options));
    std::string answer;
    // The browser's request blocks until the listener answers, which waits for the exchange, so it
    // runs on its own thread.
    std::thread browser([&] { answer = get(options.port, "/auth/callback?code=c"); });
    // accept returns once the exchange has connected, which shows that the callback was taken.
    int exchange = ::accept(silent, nullptr, nullptr);
    EXPECT_GE(exchange, 0);
    // At this point cancel returns false and the attempt stays active.
    EXPECT_FALSE(cancel_sign_in());
    EXPECT_TRUE(sign_in_active());
    ::close(exchange);
    browser.join();
    ::close(silent);
    wait_until_finished();
    // Closing the accepted connection makes the exchange fail, so the browser gets a 500 and the
    // event is auth-error with kSignInRejected.
    EXPECT_EQ(status_line(answer), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(events.all(), (Events{{"auth-error", kSignInRejected}}));
}

TEST_F(Listener, PortInUseFailsAndReleasesTheFlag) {
    // Another loopback server holds the port for the whole test.
    auto taken = listening();
    ASSERT_TRUE(taken);
    options.port = static_cast<std::uint16_t>(taken->port());
    auto url = get_google_auth_url(cloud.config(), fake.call(), options);
    ASSERT_FALSE(url);
    // A fixed message, with the bind cause in parentheses.
    EXPECT_EQ(url.error(),
              "ログインの待ち受けを始められんかったけん、しばらくしてからもう一回試してね (bind: Address already in use)");
    // The flag is released, so a later start can go ahead.
    EXPECT_FALSE(sign_in_active());
}

TEST_F(Listener, ParallelStartsLetExactlyOneWin) {
    // A short deadline lets the winning attempt end quickly for TearDown.
    options.deadline = 300ms;
    std::atomic<int> won{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        // Eight threads race to start an attempt, and exactly one may get a URL while all the
        // others fail.
        racers.emplace_back([&] {
            if (get_google_auth_url(cloud.config(), fake.call(), options)) ++won;
        });
    }
    for (auto& t : racers) t.join();
    EXPECT_EQ(won.load(), 1);
}

// Garbage of every shape on one attempt, then the real sign-in; nothing the program wrote carries
// a token.
TEST_F(Listener, SurvivesTenThousandMalformedRequestsThenSignsIn) {
    cloud.on("/auth/v1/token?grant_type=pkce", {200, kTokenReply});
    options.deadline = 120s;
    ::testing::internal::CaptureStderr();
    // A fixed seed makes the garbage the same on every run.
    std::mt19937 random(7);
    auto random_bytes = [&](std::size_t n, bool line_safe) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            char c = static_cast<char>(random() & 0xFF);
            // line_safe replaces whitespace and line breaks so the random bytes stay within one
            // token of the request line.
            if (line_safe && (c == '\n' || c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')) c = 'x';
            s += c;
        }
        return s;
    };
    start();
    for (int i = 0; i < 10000; ++i) {
        std::string bytes;
        // Ten shapes in turn; case 9 also cycles through five more across rounds, among them an
        // empty connection and a request past the header limit.
        switch (i % 10) {
            case 0: bytes = "GET /favicon.ico HTTP/1.1\r\n\r\n"; break;
            case 1: bytes = "GET /" + random_bytes(200, true) + " HTTP/1.1\r\n" + random_bytes(300, false); break;
            case 2: bytes = "GET /auth/x?" + std::string(6000, 'a') + " HTTP/1.1\r\n\r\n"; break;
            case 3: bytes = "\x16\x03\x01 /" + random_bytes(50, true) + "\n"; break;
            case 4: bytes = "GET /auth/callbac?code=x HTTP/1.1\r\n\r\n"; break;
            case 5: bytes = "GET /AUTH/CALLBACK?code=x HTTP/1.1\r\n\r\n"; break;
            case 6: bytes = "OPTIONS * HTTP/1.1\r\n\r\n"; break;
            case 7: bytes = "GET /%00%ff?%%%=&&== HTTP/1.1\r\n\r\n"; break;
            case 8: bytes = "BREW /pot HTTP/1.1\r\nHost: " + std::string(7000, 'h') + "\r\n"; break;
            case 9:
                switch ((i / 10) % 5) {
                    case 0: bytes = ""; break;
                    case 1: bytes = random_bytes(100, true); break;              // no line end
                    case 2: bytes = "GET /" + std::string(20000, 'a'); break;  // past the header limit
                    case 3: bytes = "   \r\n"; break;
                    case 4: bytes = "GET /auth/call"; break;
                }
                break;
        }
        std::string answer = exchange_raw(options.port, bytes);
        // An empty answer means the listener closed without answering, which is allowed; any other
        // answer must have one of these four statuses.
        if (!answer.empty()) {
            ASSERT_THAT(status_line(answer), ::testing::MatchesRegex("HTTP/1\\.1 (400|404|431|505) .*")) << i;
        }
        // After each connection the attempt must still be waiting.
        ASSERT_TRUE(sign_in_active()) << i;
    }
    EXPECT_EQ(status_line(get(options.port, "/auth/callback?code=fake-code-Q4")), "HTTP/1.1 200 OK");
    wait_until_finished();
    std::string err = ::testing::internal::GetCapturedStderr();

    auto all = events.all();
    EXPECT_EQ(all, (Events{{"auth-complete", "ok"}}));
    // Everything observable is gathered: stderr, the event names and payloads, and every file
    // under the temporary home.
    std::string written = err;
    for (const auto& [name, payload] : all) written += name + dump_compact(payload);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        if (entry.is_regular_file()) written += testing::read_file(entry.path());
    }
    // None of the token values and not the code may appear there; the session itself lives only in
    // the in-memory secret store.
    for (const char* secret : {"fake-access-7Q", "fake-refresh-9Z", "fake-code-Q4"}) {
        EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace pocavel::account
