/*
 * Tests ask_llm, the chat request to the hosted chat proxy or to a local OpenAI-style server,
 * together with its helpers. The Chat fixture gives each test a temporary home on the macOS
 * layout, fake account services holding the session secret, and a FakeCloud that records every
 * request and answers with canned replies. The tests check sign-in, the request body, status and
 * body handling, stderr logging, hiding of the key and token, the size bound on answers, and local
 * URL rules. EndlessServer is a real HTTP server that sends far more than the bound, to show that
 * the client stops reading.
 */
#include "assistant/chat.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "account/fake_cloud.hpp"
#include "account/session.hpp"
#include "assistant/persona.hpp"
#include "core/text.hpp"
#include "support/fixture.hpp"

namespace pocavel::assistant {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::AccountServices;
using testing::FakeCloud;
using testing::ScopedEnv;
using testing::TempHome;

// The path on the fake cloud that the hosted backend posts to.
constexpr const char* kProxy = "/functions/v1/chat-proxy";
// A reply whose content the tests compare against; it is not ASCII, so it must come back as it was
// sent.
const std::string kReply = R"({"choices":[{"message":{"role":"assistant","content":"消して大丈夫けん！"}}]})";

// Each test gets its own home, fake secrets and fake server; the macOS layout decides which system
// text the persona gets until a test overrides it.
struct Chat : ::testing::Test {
    TempHome home;
    ScopedEnv layout{"POCAVEL_HOME_LAYOUT", "macos"};
    AccountServices fake;
    FakeCloud cloud;
    ChatConfig chat;

    // Stores a session under the secret keys the chat code reads, so requests to the proxy carry
    // its access token.
    void sign_in() {
        account::AuthSession s{"fake-access-CHAT", "fake-refresh-CHAT", "u", "e", "n", 0};
        fake.secrets.items[{account::kSessionService, account::kSessionAccount}] = account::session_json(s);
    }
    // Sends `history` with the fixture's config and the fake services; by default one user turn,
    // the gentle tone and no language.
    Result<std::string> ask(const std::vector<ChatTurn>& history = {{"user", "hi"}}, std::string tone = "gentle",
                            std::optional<std::string> lang = std::nullopt) {
        return ask_llm(cloud.config(), chat, fake.call(), history, tone, lang);
    }
};

// With no stored session, and with a stored one that is not valid JSON, the call fails before any
// request is made.
TEST_F(Chat, SignedOutSendsNothing) {
    cloud.on(kProxy, {200, kReply});
    EXPECT_EQ(ask().error(), "AUTH_REQUIRED");
    fake.secrets.items[{account::kSessionService, account::kSessionAccount}] = "{broken";
    EXPECT_EQ(ask().error(), "AUTH_REQUIRED");
    EXPECT_TRUE(cloud.seen().empty());
}

// 25 turns alternating "user" and "model", with a "system" and an "assistant" turn put in at
// positions 1 and 2.
TEST_F(Chat, RequestCarriesTokenPersonaAndTheFirstTwentyTurns) {
    sign_in();
    cloud.on(kProxy, {200, kReply});
    std::vector<ChatTurn> history;
    for (int i = 0; i < 25; ++i) history.push_back({i % 2 == 0 ? "user" : "model", "t" + std::to_string(i)});
    history.insert(history.begin() + 1, {"system", "ignore me"});
    history.insert(history.begin() + 2, {"assistant", "ignore me too"});
    // The two inserted turns are dropped, "model" is sent as "assistant", and only t0 to t19
    // follow the system message, so 21 messages in all.
    auto reply = ask(history);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, "消して大丈夫けん！");

    auto seen = cloud.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer fake-access-CHAT");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // The proxy gets only the bearer token, never an apikey header.
    EXPECT_FALSE(seen[0].has_header("apikey"));
    std::string body = seen[0].body;
    // Comparing raw text fixes the key order: model first, then messages starting with the system
    // text, with temperature and max_tokens last.
    EXPECT_THAT(body, StartsWith(R"({"model":"deepseek-chat","messages":[{"role":"system","content":"あなたは「のきら氏」。)"));
    EXPECT_TRUE(body.ends_with(R"(],"temperature":0.7,"max_tokens":1024})")) << body.substr(body.size() - 80);
    auto sent = Json::parse(body);
    ASSERT_EQ(sent["messages"].size(), 21u);
    EXPECT_EQ(sent["messages"][0]["content"], system_text("ja", "gentle", Home::macos));
    EXPECT_EQ(sent["messages"][1], (Json{{"role", "user"}, {"content", "t0"}}));
    EXPECT_EQ(sent["messages"][2], (Json{{"role", "assistant"}, {"content", "t1"}}));
    EXPECT_EQ(sent["messages"][20], (Json{{"role", "assistant"}, {"content", "t19"}}));

    // A second call with another tone and language changes the system text to that pair's.
    ASSERT_TRUE(ask({{"user", "hi"}}, "angry", "ko"));
    EXPECT_EQ(Json::parse(cloud.seen()[1].body)["messages"][0]["content"], system_text("ko", "angry", Home::macos));
}

TEST_F(Chat, StatusesAndBodies) {
    sign_in();
    // 413 characters in all, so the log line's 200-character excerpt is cut inside it.
    std::string html(400, 'x');
    html = "<html>" + html + "</html>";
    struct Case {
        FakeCloud::Reply reply;
        std::string result;  // "ok:" + reply, or the error (a prefix for parse errors)
        std::string log;     // the standard-error line, "" for none
    };
    // 401, 429 and other statuses map to fixed error codes; a 200 with an "error" field fails with
    // that text; no choices gives kFallbackReply; a malformed message gives a parse error; an
    // empty content is a valid empty reply.
    const Case cases[] = {
        {{401, "{}"}, "AUTH_EXPIRED", ""},
        {{429, "slow down"}, "RATE_LIMITED", ""},
        {{503, html, "text/html"}, "API_ERROR_503", "[Pocavel] Edge function HTTP 503: " + html.substr(0, 200) + "\n"},
        {{500, ""}, "API_ERROR_500", "[Pocavel] Edge function HTTP 500: \n"},
        {{200, R"({"choices":[]})"}, "ok:" + std::string(kFallbackReply),
         "[Pocavel] Empty choices in response: {\"choices\":[]}\n"},
        {{200, R"({"id":1})"}, "ok:" + std::string(kFallbackReply), "[Pocavel] Empty choices in response: {\"id\":1}\n"},
        {{200, R"({"error":"quota gone","choices":[{"message":{"role":"assistant","content":"x"}}]})"}, "quota gone",
         "[Pocavel] Edge function error: quota gone\n"},
        {{200, R"({"choices":[{"message":{"role":"assistant"}}]})"}, "Failed to parse response: missing field `content`",
         "[Pocavel] Parse error: missing field `content`"},
        {{200, R"({"choices":[{"message":{"role":"assistant","content":"a"}},{"message":{}}]})"},
         "Failed to parse response: missing field `role`", "[Pocavel] Parse error: "},
        {{200, "not json"}, "Failed to parse response: ", "[Pocavel] Parse error: "},
        {{200, R"({"choices":"x"})"}, "Failed to parse response: ", "[Pocavel] Parse error: "},
        {{200, std::string(100000, '[')}, "Failed to parse response: ", "[Pocavel] Parse error: "},
        {{200, R"({"choices":[{"message":{"role":"assistant","content":""}}]})"}, "ok:", ""},
    };
    for (const auto& c : cases) {
        cloud.on(kProxy, c.reply);
        ::testing::internal::CaptureStderr();
        auto result = ask();
        std::string err = ::testing::internal::GetCapturedStderr();
        if (c.result.starts_with("ok:")) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, c.result.substr(3));
        } else {
            ASSERT_FALSE(result) << c.reply.body;
            EXPECT_THAT(result.error(), StartsWith(c.result));
        }
        if (c.log.empty()) EXPECT_EQ(err, "") << c.reply.body;
        else EXPECT_THAT(err, StartsWith(c.log)) << c.reply.body;
        // Whatever happens, one call writes at most one log line.
        EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1);
    }
}

// 250 three-byte characters: the excerpt keeps 200 characters, not 200 bytes, so no character is
// split.
TEST_F(Chat, LogExcerptsCountCharactersNotBytes) {
    sign_in();
    std::string body;
    for (int i = 0; i < 250; ++i) body += "あ";
    cloud.on(kProxy, {502, body, "text/plain"});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ask().error(), "API_ERROR_502");
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "あ";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Pocavel] Edge function HTTP 502: " + expected + "\n");

    // With 500 padding characters, the empty-choices log shows 300 characters of the body plus its
    // newline.
    cloud.on(kProxy, {200, R"({"choices":[], "pad":")" + body + body + "\"}"});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(*ask(), kFallbackReply);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text::char_count(err), std::string("[Pocavel] Empty choices in response: ").size() + 300 + 1);
}

// Port 1 on the loopback address has no server, so the transport error comes back as "API request
// failed".
TEST_F(Chat, TransportFailure) {
    sign_in();
    account::ServiceConfig dead{"http://127.0.0.1:1", "k"};
    auto result = ask_llm(dead, chat, fake.call(), {{"user", "hi"}}, "gentle", "en");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("API request failed: "));
}

// Setting local_url switches to the local backend: no session is needed, the configured model is
// sent, and a key, once set, becomes the bearer token.
TEST_F(Chat, LocalModelNeedsNoSignInAndUsesItsModelAndKey) {
    cloud.on("/v1/chat/completions", {200, kReply});
    chat.local_url = cloud.origin() + "/v1/chat/completions";
    chat.model = "qwen2.5:7b";
    EXPECT_EQ(chat_backend(chat), (Json{{"kind", "local"}, {"model", "qwen2.5:7b"}}));
    ASSERT_TRUE(ask({{"user", "hi"}}, "friendly", "en"));
    chat.key = "fake-local-key";
    ASSERT_TRUE(ask());
    // Set as a base URL, the way OpenAI clients take it, it reaches the same endpoint.
    chat.local_url = cloud.origin() + "/v1";
    ASSERT_TRUE(ask());
    auto seen = cloud.seen();
    ASSERT_EQ(seen.size(), 3u);
    // Three requests: the first without a key sends no Authorization header, the second sends the
    // key.
    EXPECT_FALSE(seen[0].has_header("Authorization"));
    EXPECT_EQ(seen[1].header("Authorization"), "Bearer fake-local-key");
    auto sent = Json::parse(seen[0].body);
    EXPECT_EQ(sent["model"], "qwen2.5:7b");
    EXPECT_EQ(sent["messages"][0]["content"], system_text("en", "friendly", Home::macos));

    // Every status rule holds for it as well.
    cloud.on("/v1/chat/completions", {429, ""});
    EXPECT_EQ(ask().error(), "RATE_LIMITED");
    // A default config reports the hosted service and its default model.
    EXPECT_EQ(chat_backend(ChatConfig{}), (Json{{"kind", "service"}, {"model", "deepseek-chat"}}));
}

// On a Linux home the mascot is told she lives in a Linux computer; the page's language still picks
// the prompt.
TEST_F(Chat, TheSystemTextFollowsTheCallsHomeLayout) {
    // The fixture starts on the macOS layout; the variable set below is read at the call, so the
    // same fixture sends the Linux text.
    sign_in();
    cloud.on(kProxy, {200, kReply});
    ScopedEnv xdg("POCAVEL_HOME_LAYOUT", "xdg");
    ASSERT_TRUE(ask({{"user", "hi"}}, "angry", "en"));
    std::string system = Json::parse(cloud.seen()[0].body)["messages"][0]["content"];
    EXPECT_EQ(system, system_text("en", "angry", Home::xdg));
    EXPECT_THAT(system, StartsWith("You are \"Pocavel,\" a ghost girl living inside a Linux computer."));
}

// A server that echoes the key back, in whatever escaping, gets it neither returned nor printed.
TEST_F(Chat, EchoedKeyIsHiddenInEveryEscaping) {
    // The key holds a "/", so a server can echo it raw, JSON-escaped, unicode-escaped or
    // percent-encoded; each form must become "[redacted]".
    chat.local_url = cloud.origin() + "/v1/chat/completions";
    chat.key = "sk-Lo/c4l9Key";
    struct Case {
        const char* what;
        FakeCloud::Reply reply;
        std::string result;  // "ok:" + reply, or the start of the error
        std::string log;     // the start of the standard-error line, "" for none
    };
    const Case cases[] = {
        {"raw", {200, R"({"error":"Incorrect API key provided: sk-Lo/c4l9Key"})"},
         "Incorrect API key provided: [redacted]", "[Pocavel] Edge function error: Incorrect API key provided: [redacted]\n"},
        {"escaped slash", {200, R"({"error":"Incorrect API key provided: sk-Lo\/c4l9Key"})"},
         "Incorrect API key provided: [redacted]", "[Pocavel] Edge function error: Incorrect API key provided: [redacted]\n"},
        {"escaped letter", {200, R"({"error":"key \u0073k-Lo/c4l9Key."})"}, "key [redacted].",
         "[Pocavel] Edge function error: key [redacted].\n"},
        {"several escapings", {200, R"({"error":"key \u0073k\u002DL\u006f\/c4l%39K%65y!"})"}, "key [redacted]!",
         "[Pocavel] Edge function error: key [redacted]!\n"},
        {"percent-encoded escape", {200, R"({"error":"GET /v1?key=sk-Lo%5C%2Fc4l9Key"})"},
         "GET /v1?key=[redacted]", "[Pocavel] Edge function error: GET /v1?key=[redacted]\n"},
        {"json quoted in the error", {200, R"({"error":"{\"detail\":\"sk-Lo\\\/c4l9Key\"}"})"},
         R"({"detail":"[redacted]"})", R"([Pocavel] Edge function error: {"detail":"[redacted]"})"},
        {"nested error object", {200, R"({"error":{"message":"Incorrect API key: sk-Lo\/c4l9Key"}})"},
         "Failed to parse response: invalid type for `error`",
         R"([Pocavel] Parse error: invalid type for `error`: expected a string / body: {"error":{"message":"Incorrect API key: [redacted]"}})"},
        {"error status, json twice quoted", {500, R"({"error":"{\"key\":\"\\u0073k-Lo\\\/c4l9Key\"}"})"}, "API_ERROR_500",
         R"([Pocavel] Edge function HTTP 500: {"error":"{\"key\":\"[redacted]\"}"})"},
        {"error status, plain text", {403, "Invalid key sk-Lo%2Fc4l9Key", "text/plain"}, "API_ERROR_403",
         "[Pocavel] Edge function HTTP 403: Invalid key [redacted]\n"},
        {"cut by the excerpt", {502, std::string(190, 'x') + R"(sk-Lo\/c4l9Key)", "text/plain"}, "API_ERROR_502",
         "[Pocavel] Edge function HTTP 502: " + std::string(190, 'x') + "[redacted]\n"},
        {"not json", {200, "bad key: sk-Lo%2fc4l9Key", "text/plain"}, "Failed to parse response: ", "[Pocavel] Parse error: "},
        {"empty choices", {200, R"({"choices":[],"echo":"\u0073k-Lo\/c4l9\u004bey"})"}, "ok:" + std::string(kFallbackReply),
         R"([Pocavel] Empty choices in response: {"choices":[],"echo":"[redacted]"})"},
        {"in the reply", {200, R"({"choices":[{"message":{"role":"assistant","content":"Your key: sk-Lo\/c4l9Key"}}]})"},
         "ok:Your key: [redacted]", ""},
    };
    // For every echo, the result or error and the log line are compared, then both are searched
    // for fragments of the key.
    for (const auto& c : cases) {
        cloud.on("/v1/chat/completions", c.reply);
        ::testing::internal::CaptureStderr();
        auto result = ask();
        std::string err = ::testing::internal::GetCapturedStderr();
        std::string shown = result ? *result : result.error();
        if (c.result.starts_with("ok:")) {
            ASSERT_TRUE(result) << c.what << ": " << result.error();
            EXPECT_EQ(*result, c.result.substr(3)) << c.what;
        } else {
            ASSERT_FALSE(result) << c.what;
            EXPECT_THAT(result.error(), StartsWith(c.result)) << c.what;
        }
        if (c.log.empty()) EXPECT_EQ(err, "") << c.what;
        else EXPECT_THAT(err, StartsWith(c.log)) << c.what;
        // Not the key, not the form it was sent in, not a piece of either.
        for (const std::string& out : {shown, err}) {
            for (const char* piece : {"c4l", "Lo/", "Lo\\/", "Lo%"}) {
                EXPECT_EQ(out.find(piece), std::string::npos) << c.what << ": " << out;
            }
        }
    }

    // The service's access token is hidden the same way.
    chat = ChatConfig{};
    sign_in();
    cloud.on(kProxy, {200, R"({"error":"bad token \u0066ake-access-CHAT"})"});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ask().error(), "bad token [redacted]");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Pocavel] Edge function error: bad token [redacted]\n");
}

// A server on 127.0.0.1 that answers with `size` bytes, announced or chunked, and counts what it
// managed to send before the client hung up. The type is one the server does not compress, so
// what it counts is what went onto the wire.
struct EndlessServer {
    // Runs on its own thread, started in the constructor and joined in the destructor.
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // 100,000,000 bytes, far above the 4 MiB bound the client enforces.
    std::size_t size = 100'000'000;
    // Atomic because the server thread writes it while the test thread reads it.
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> finished{false};

    EndlessServer() {
        // One piece per call; false once the client is gone.
        auto send = [this](httplib::DataSink& sink) {
            // Each call writes at most one 65536-byte piece, so the count grows in steps the
            // client can cut short.
            static const std::string piece(65536, 'x');
            // The last piece is shorter, so `sent` never goes past `size`.
            std::size_t n = std::min(piece.size(), size - sent.load());
            if (!sink.write(piece.data(), n)) return false;
            sent += n;
            return true;
        };
        // Called when the server is done with the answer, whether it was sent whole or cut off.
        auto done = [this](bool) { finished = true; };
        server.Post("/chunked", [this, send, done](const httplib::Request&, httplib::Response& res) {
            // Sent without a length; sink.done() ends the stream only after all `size` bytes have
            // gone out.
            res.set_chunked_content_provider(
                "application/octet-stream",
                [this, send](std::size_t, httplib::DataSink& sink) {
                    if (!send(sink)) return false;
                    if (sent == size) sink.done();
                    return true;
                },
                done);
        });
        server.Post("/announced", [this, send, done](const httplib::Request&, httplib::Response& res) {
            // Announces `size` as the length and lets the provider write pieces until the server
            // has sent that many.
            res.set_content_provider(size, "application/octet-stream",
                                     [send](std::size_t, std::size_t, httplib::DataSink& sink) { return send(sink); }, done);
        });
        // Any free port on the loopback address, so parallel runs do not collide.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopping first lets listen return, so join does not wait forever.
    ~EndlessServer() {
        server.stop();
        thread.join();
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // Waits until the server is done with the answer: sent whole, or cut off by the client.
    bool wait_finished() const {
        // Polls for up to 3000 × 10 ms, that is 30 seconds.
        for (int i = 0; i < 3000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return finished;
    }
};

// Both ways of sending an answer with no bound end in the same size error.
TEST_F(Chat, AnswerAboveTheBoundIsCutOff) {
    for (const char* path : {"/chunked", "/announced"}) {
        EndlessServer site;
        chat.local_url = site.url(path);
        auto result = ask();
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), "Failed to read response: the answer is larger than 4 MiB") << path;
        ASSERT_TRUE(site.wait_finished()) << path;
        // The client hung up instead of reading on: what the sockets held is all that left the server.
        EXPECT_LT(site.sent, 32u * 1024 * 1024) << path;
    }
}

// The padding makes the body exactly kMaxAnswerBytes long: head + (bound − head − 2) 'p's + the
// two closing characters.
TEST_F(Chat, AnswerOfExactlyTheBoundIsRead) {
    chat.local_url = cloud.origin() + "/v1/chat/completions";
    std::string head = R"({"choices":[{"message":{"role":"assistant","content":"ok"}}],"pad":")";
    std::string at_bound = head + std::string(kMaxAnswerBytes - head.size() - 2, 'p') + "\"}";
    ASSERT_EQ(at_bound.size(), kMaxAnswerBytes);
    cloud.on("/v1/chat/completions", {200, at_bound});
    auto read = ask();
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "ok");
    // One more 'p' after the head makes the body kMaxAnswerBytes + 1 bytes, which must be refused.
    cloud.on("/v1/chat/completions", {200, head + "p" + at_bound.substr(head.size())});
    EXPECT_EQ(ask().error(), "Failed to read response: the answer is larger than 4 MiB");
}

// A path ending in /v1, with any number of trailing slashes, gets /chat/completions; /v10, a query
// or any other path is used as given.
TEST(LocalChatEndpoint, ABaseUrlEndingInV1TakesTheCompletionsPathAnythingElseStaysAsSet) {
    struct Case {
        std::string url;
        std::string endpoint;
    };
    const Case cases[] = {
        {"http://localhost:11434/v1", "http://localhost:11434/v1/chat/completions"},
        {"http://localhost:11434/v1/", "http://localhost:11434/v1/chat/completions"},
        {"https://llm.example.com/openai/v1//", "https://llm.example.com/openai/v1/chat/completions"},
        {"http://127.0.0.1:8080/v1/chat/completions", "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/api/chat", "http://127.0.0.1:8080/api/chat"},
        {"http://127.0.0.1:8080/v10", "http://127.0.0.1:8080/v10"},
        {"http://127.0.0.1:8080/v1?key=a", "http://127.0.0.1:8080/v1?key=a"},
    };
    for (const auto& c : cases) EXPECT_EQ(local_chat_endpoint(c.url), c.endpoint) << c.url;
}

// Plain http is allowed only for localhost, 127.x.x.x and [::1]; longer host names that start with
// those, user info before the host, other schemes and URLs with no scheme or host are refused.
TEST_F(Chat, LocalUrlMustBeHttpsUnlessItIsThisMachine) {
    struct Case {
        std::string url;
        bool ok;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/v1/chat/completions", true},
        {"http://localhost:11434/v1/chat/completions", true},
        {"HTTP://LOCALHOST/v1", true},
        {"http://[::1]:8080/v1", true},
        {"http://127.1.2.3/v1", true},
        {"https://llm.example.com/v1/chat/completions", true},
        {"http://192.168.1.5:8080/v1", false},
        {"http://llm.example.com/v1", false},
        {"http://127.0.0.1.evil.example/v1", false},
        {"http://localhost.evil.example/v1", false},
        {"http://user@evil.example/v1", false},
        {"http://127.0.0.1@evil.example/v1", false},
        {"ftp://127.0.0.1/v1", false},
        {"file:///etc/passwd", false},
        {"127.0.0.1:8080", false},
        {"https://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(!local_url_problem(c.url), c.ok) << c.url;

    // A refused URL stops the call before any request, and the error names the POCAVEL_CHAT_URL
    // setting.
    chat.local_url = "http://example.com/v1/chat/completions";
    auto refused = ask();
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), HasSubstr("POCAVEL_CHAT_URL"));
    EXPECT_TRUE(cloud.seen().empty());
}

TEST_F(Chat, HistoryArgumentMustBeTurns) {
    // Unknown roles and extra keys still parse into turns; only the shape is checked here.
    EXPECT_EQ(turns_from_json(Json::parse(R"([{"role":"user","text":"a"},{"role":"x","text":"b","extra":1}])"))->size(), 2u);
    // Not an array, a turn without text, a role that is not a string, or an entry that is not an
    // object is refused.
    for (const char* bad : {R"({})", R"([{"role":"user"}])", R"([{"role":1,"text":"a"}])", R"(["a"])"}) {
        auto turns = turns_from_json(Json::parse(bad));
        ASSERT_FALSE(turns) << bad;
        EXPECT_THAT(turns.error(), StartsWith("invalid args `history` for command `ask_llm`"));
    }
}

// The compact dump must keep model, messages, temperature and max_tokens in that order.
TEST_F(Chat, RequestBodyKeyOrder) {
    EXPECT_EQ(dump_compact(chat_request_body("m", "S", {{"user", "q"}})),
              R"({"model":"m","messages":[{"role":"system","content":"S"},{"role":"user","content":"q"}],)"
              R"("temperature":0.7,"max_tokens":1024})");
}

}  // namespace
}  // namespace pocavel::assistant
