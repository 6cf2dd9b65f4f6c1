/*
 * Runs a browser sign-in with a PKCE verifier: get_google_auth_url claims the single-attempt flag,
 * makes a random verifier and its SHA-256 challenge, starts a loopback server and returns the
 * authorize URL, leaving a detached thread to wait. The server's thread hands the browser's
 * callback to that thread through a shared Handoff, where run_attempt exchanges the code for a
 * session, answers the browser and emits the outcome event. cancel_sign_in reaches the attempt
 * through CURRENT_ATTEMPT and waits until its port is closed and the flag released. The remaining
 * functions build the URLs, pages and query maps this path uses.
 */
#include "account/sign_in.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/background.hpp"
#include "core/events.hpp"
#include "core/text.hpp"
#include "platform/host.hpp"
#include "platform/http_client.hpp"
#include "net/loopback_server.hpp"

namespace pocavel::account {

namespace {

using net::HttpAnswer;
using net::LoopbackServer;
using net::Reaction;

// Claimed with a compare-and-exchange, so two commands racing to start a sign-in cannot both win.
std::atomic<bool> AUTH_SERVER_ACTIVE{false};

// 64 random bytes encode to an 86-character verifier: 21 full groups give 84 characters and the
// one byte left gives 2.
constexpr std::size_t kVerifierBytes = 64;
// The browser's return is one short request line and a few headers; a longer header block is
// refused with 431 and the attempt goes on.
constexpr std::size_t kHeaderLimit = 8192;
// The only path the route accepts as the browser's return.
constexpr const char* kCallbackPath = "/auth/callback";

constexpr const char* kErrorTitle = "ログインを完了できませんでした";
constexpr const char* kErrorMessage = "もう一度やり直してください";
constexpr const char* kNotFoundTitle = "ページが見つかりません";
constexpr const char* kNotFoundMessage = "Pocavelに戻ってもう一度試してください";

// Every page is marked no-store so the browser keeps no copy of it.
HttpAnswer html_answer(int status, std::string body) {
    return HttpAnswer{status, "text/html; charset=utf-8", {{"Cache-Control", "no-store"}}, std::move(body)};
}

HttpAnswer not_found() { return html_answer(404, render_error_html(kNotFoundTitle, kNotFoundMessage)); }
// The same error page for every failed callback; only the status differs.
HttpAnswer error_page(int status) { return html_answer(status, render_error_html(kErrorTitle, kErrorMessage)); }

// The browser's return, handed from the server's thread to the attempt's.
struct Callback {
    std::map<std::string, std::string> query;
    // Lets the attempt's thread answer the browser once the code has been exchanged.
    net::Reply reply;
};

// What the server's thread, the attempt's thread and a cancel share. `came` and `cancelled` are
// never both set: whichever takes the mutex first decides.
struct Handoff {
    std::mutex mutex;
    std::condition_variable arrived;
    // Set by the first callback; the route then sends 404 to every later one.
    bool came = false;
    bool cancelled = false;
    // Filled together with came and moved out by run_attempt.
    std::optional<Callback> callback;
    // Set once the attempt has closed its port and released the claim.
    std::condition_variable done;
    bool finished = false;
};

// The attempt under way, for a cancel to reach; only set while AUTH_SERVER_ACTIVE is.
std::mutex CURRENT_MUTEX;
std::shared_ptr<Handoff> CURRENT_ATTEMPT;

// What the browser is answered and what the page is told.
struct Outcome {
    HttpAnswer answer;
    const char* event;
    const char* payload;
};

Outcome handle_callback(const ServiceConfig& service, const places::Call& call,
                        const std::map<std::string, std::string>& query, const std::string& verifier) {
    // An error parameter wins even when a code is also present, and is answered with status 200.
    if (query.contains("error")) return {error_page(200), "auth-error", kSignInRejected};
    auto code = query.find("code");
    // A missing or empty code gets 400; a failed exchange below gets 500.
    if (code == query.end() || code->second.empty()) return {error_page(400), "auth-error", kSignInRejected};
    if (!exchange_auth_code(service, call, code->second, verifier)) {
        return {error_page(500), "auth-error", kSignInRejected};
    }
    return {html_answer(200, success_html()), "auth-complete", "ok"};
}

// Only a GET of the callback path is the browser's return, and only the first one counts; the
// server answers everything else (404 here, or its own refusal of a malformed or oversized
// request, or a close after its time-outs) and keeps listening. A body is never read: answering
// at once leaves it unread and closes that connection.
LoopbackServer::OnHeaders callback_route(std::shared_ptr<Handoff> handoff) {
    return [handoff](const net::http::Request& request) {
        // A GET of the right path that carries a body is also refused with 404, so only a bodyless
        // request reaches the attempt.
        if (request.method != "GET" || request.path != kCallbackPath || request.has_body()) {
            return Reaction::respond(not_found());
        }
        // Runs with the request and a Reply that can be sent later from another thread; the mutex
        // makes the came-or-cancelled check and the hand-over one step.
        return Reaction::read_body([handoff](net::http::Request callback, net::Reply reply) {
            std::lock_guard lock(handoff->mutex);
            if (handoff->came || handoff->cancelled) {
                reply.send(not_found());
                return;
            }
            handoff->came = true;
            handoff->callback.emplace(Callback{parse_query(callback.query), std::move(reply)});
            handoff->arrived.notify_one();
        });
    };
}

void run_attempt(const ServiceConfig& service, const places::Call& call, std::chrono::milliseconds wait,
                 const events::Sink& emit, LoopbackServer& server, Handoff& handoff, const std::string& verifier) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::optional<Callback> callback;
    {
        std::unique_lock lock(handoff.mutex);
        // Wakes on a callback, a cancel or the deadline; the predicate is checked under the lock,
        // so a notify sent before the wait began is not lost.
        handoff.arrived.wait_until(lock, deadline, [&] { return handoff.came || handoff.cancelled; });
        if (handoff.cancelled) {
            lock.unlock();
            // The page has stopped waiting: it is told nothing.
            server.stop();
            return;
        }
        if (handoff.came) callback = std::move(handoff.callback);
    }
    // With neither flag set the deadline passed: the server is stopped and the page is told
    // kSignInFailed.
    if (!callback) {
        server.stop();
        emit("auth-error", kSignInFailed);
        return;
    }
    // The server keeps answering strays (and a second callback) while the code is exchanged.
    Outcome outcome = handle_callback(service, call, callback->query, verifier);
    callback->reply.send(std::move(outcome.answer));
    // Stopping writes out the answers already handed over first, so the browser has its page
    // before the page hears the outcome.
    server.stop();
    emit(outcome.event, outcome.payload);
}

}  // namespace

// Base64 with '-' and '_' in place of '+' and '/' and no '=' padding: each 3 bytes become 4
// characters, a last single byte 2, a last pair 3. The reserve is that exact length, e.g. (64 × 4
// + 2) / 3 = 86.
std::string base64url(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string code_challenge(std::string_view verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The SHA-256 digest's length, 32 bytes, comes back in length; encoded it is 43 characters.
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return base64url(std::string_view(reinterpret_cast<const char*>(digest), length));
}

// Every byte outside letters, digits and -._~ becomes %XX in upper-case hex, UTF-8 bytes one at a
// time: a space, 0x20, becomes %20.
std::string percent_encode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The redirect address is itself percent-encoded so its slashes and colon stay inside the
// redirect_to value; S256 marks the challenge as a SHA-256 hash of the verifier.
std::string authorize_url(const ServiceConfig& service, std::string_view challenge) {
    return service.base_url + "/auth/v1/authorize?provider=google&redirect_to=" +
           percent_encode(service.base_url + "/functions/v1/auth-redirect") + "&code_challenge=" +
           percent_encode(challenge) + "&code_challenge_method=S256";
}

// Splits on '&' and the first '=': "a=1&&b" gives a → "1" and b → "", the empty piece skipped.
// Names are not decoded; a value that fails to decode or is not UTF-8 becomes empty, and a
// repeated name keeps its last value.
std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        std::string name(piece.substr(0, eq));
        std::string value;
        if (eq != std::string_view::npos) value = text::percent_decode(piece.substr(eq + 1)).value_or("");
        if (!text::is_valid_utf8(value)) value.clear();
        out[std::move(name)] = std::move(value);
    }
    return out;
}

std::string escape_html(std::string_view s) { return text::escape_markup(s, true); }

// Title and message are escaped, so text with markup shows as written in the page.
std::string render_error_html(std::string_view title, std::string_view message) {
    return "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>Pocavel</title>"
           "<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
           "background:#F5F0EB;font-family:-apple-system,BlinkMacSystemFont,'Hiragino Sans',sans-serif}"
           ".card{background:#fff;border-radius:20px;padding:40px 32px;text-align:center;"
           "box-shadow:0 8px 32px rgba(0,0,0,.08);max-width:380px;width:90%}"
           ".ghost{font-size:4.5rem;margin-bottom:12px}h2{color:#E74C3C;font-size:1.3rem;font-weight:bold;margin:0 0 12px}"
           "p{color:#666;line-height:1.7;margin:0}</style></head><body><div class=\"card\"><div class=\"ghost\">"
           "\xF0\x9F\x91\xBB</div><h2>" +
           escape_html(title) + "</h2><p>" + escape_html(message) + "</p></div></body></html>";
}

// A fixed page taking no input, so nothing in it needs escaping.
std::string success_html() {
    return "<!DOCTYPE html>\n"
           "<html lang=\"ja\">\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
           "<title>Pocavel</title>\n"
           "<style>\n"
           "*{box-sizing:border-box}\n"
           "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#F5F0EB;"
           "font-family:-apple-system,BlinkMacSystemFont,'Hiragino Sans','Hiragino Kaku Gothic ProN',sans-serif}\n"
           ".card{background:#fff;border-radius:20px;padding:40px 32px;text-align:center;"
           "box-shadow:0 8px 32px rgba(124,92,252,.12);max-width:380px;width:90%}\n"
           ".ghost{font-size:4.5rem;margin-bottom:12px}\n"
           "h2{color:#333;font-size:1.4rem;margin:0 0 12px}\n"
           ".highlight{color:#7C5CFC}\n"
           "p{color:#666;line-height:1.7;margin:0 0 20px}\n"
           ".badge{display:inline-block;background:linear-gradient(135deg,#7C5CFC,#9B85FD);color:#fff;"
           "padding:8px 20px;border-radius:999px;font-weight:bold}\n"
           ".sub{color:#999;font-size:.85rem;margin:16px 0 0}\n"
           "</style>\n"
           "</head>\n"
           "<body>\n"
           "<div class=\"card\">\n"
           "<div class=\"ghost\">&#x1F47B;</div>\n"
           "<h2><span class=\"highlight\">Pocavel</span> "
           "&#x306B;&#x30ED;&#x30B0;&#x30A4;&#x30F3;&#x3057;&#x305F;&#x3051;&#x3093;&#xFF01;</h2>\n"
           "<p>&#x30A2;&#x30D7;&#x30EA;&#x306B;&#x623B;&#x3063;&#x3066;&#x304A;&#x6383;&#x9664;&#x59CB;&#x3081;"
           "&#x3088;&#x3046;&#xFF01;</p>\n"
           "<div class=\"badge\">&#x2714; &#x30ED;&#x30B0;&#x30A4;&#x30F3;&#x5B8C;&#x4E86;</div>\n"
           "<p class=\"sub\">&#x3053;&#x306E;&#x30BF;&#x30D6;&#x306F;&#x9589;&#x3058;&#x3066;OK&#x3067;&#x3059;</p>\n"
           "</div>\n"
           "</body>\n"
           "</html>";
}

// Reads fields leniently: a missing or non-string value becomes an empty string and a non-object
// has no members, so any JSON body yields a session.
AuthSession session_from_token_response(const Json& body) {
    auto str = [](const Json& obj, const char* key) -> std::string {
        if (!obj.is_object()) return {};
        auto it = obj.find(key);
        return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto member = [](const Json& obj, const char* key) -> const Json& {
        static const Json kNull;
        if (!obj.is_object()) return kNull;
        auto it = obj.find(key);
        return it != obj.end() ? *it : kNull;
    };
    AuthSession s;
    s.access_token = str(body, "access_token");
    s.refresh_token = str(body, "refresh_token");
    const Json& user = member(body, "user");
    s.user_id = str(user, "id");
    s.email = str(user, "email");
    const Json& metadata = member(user, "user_metadata");
    const Json& full_name = member(metadata, "full_name");
    // The display name prefers user_metadata.full_name and falls back to user_metadata.name.
    s.display_name = full_name.is_string() ? full_name.get<std::string>() : str(metadata, "name");
    // expires_at stays 0 when absent, negative or not an integer, and such a session is never
    // refreshed.
    const Json& expires = member(body, "expires_at");
    if (expires.is_number_unsigned()) {
        s.expires_at = expires.get<std::uint64_t>();
    } else if (expires.is_number_integer() && expires.get<std::int64_t>() >= 0) {
        s.expires_at = static_cast<std::uint64_t>(expires.get<std::int64_t>());
    }
    return s;
}

Result<void> exchange_auth_code(const ServiceConfig& service, const places::Call& call,
                                const std::string& code, const std::string& verifier) {
    // Refused before any request is sent.
    if (verifier.empty()) return fail("Missing PKCE verifier");
    Json body = Json::object();
    body["auth_code"] = code;
    body["code_verifier"] = verifier;
    auto answer = post_token(service, *call.services, "pkce", body);
    if (!answer) {
        const char* step = answer.error().step == TokenFailure::Step::send ? "Token exchange failed: "
                                                                           : "Failed to parse token response: ";
        return fail(step + answer.error().text);
    }
    if (answer->status < 200 || answer->status > 299) {
        // The service's complaint may quote the code or verifier, so both are redacted before the
        // text is returned.
        return fail(redact("Token exchange failed (" + platform::status_text(answer->status) + "): " +
                               dump_compact(answer->body),
                           {code, verifier}));
    }
    AuthSession session = session_from_token_response(answer->body);
    // An answer without an access token is not stored.
    if (session.access_token.empty()) return fail("Empty access token");
    if (auto stored = store_session(call, session); !stored) return fail(stored.error());
    return {};
}

bool sign_in_active() { return AUTH_SERVER_ACTIVE.load(); }

bool cancel_sign_in() {
    std::shared_ptr<Handoff> attempt;
    {
        std::lock_guard lock(CURRENT_MUTEX);
        attempt = CURRENT_ATTEMPT;
    }
    if (!attempt) return false;
    std::unique_lock lock(attempt->mutex);
    // Once the callback has come the code exchange is under way and can no longer be cancelled.
    if (attempt->came) return false;
    // Setting cancelled under the lock makes the route refuse any later callback with 404.
    attempt->cancelled = true;
    attempt->arrived.notify_all();
    // Only a server stop and a close stand between the wake-up and the release.
    attempt->done.wait(lock, [&] { return attempt->finished; });
    return true;
}

Result<std::string> get_google_auth_url(const ServiceConfig& service, const places::Call& call,
                                        const SignInOptions& options) {
    bool expected = false;
    // A second caller while an attempt runs fails with kSignInBusy without touching the first.
    if (!AUTH_SERVER_ACTIVE.compare_exchange_strong(expected, true)) return fail(kSignInBusy);
    // Every failure after the claim goes through release so the flag is not left set.
    auto release = [](std::string error) {
        AUTH_SERVER_ACTIVE.store(false);
        return fail(std::move(error));
    };
    auto random = platform::random_bytes(kVerifierBytes);
    if (!random) return release(random.error());
    std::string verifier = base64url(*random);
    // The raw bytes are zeroed once encoded; the verifier string lives on, moved into the thread.
    std::fill(random->begin(), random->end(), '\0');
    std::string challenge = code_challenge(verifier);

    net::LoopbackOptions server_options;
    server_options.port = options.port;
    server_options.header_timeout = options.header_timeout;
    server_options.limits.max_header_bytes = kHeaderLimit;
    // The handoff is made before the server so the route and the attempt share it from the first
    // request.
    auto handoff = std::make_shared<Handoff>();
    auto server = LoopbackServer::bind(server_options, callback_route(handoff));
    // A bind failure releases the claim and carries the server's error text.
    if (!server) {
        return release("ログインの待ち受けを始められんかったけん、しばらくしてからもう一回試してね (" + server.error() + ")");
    }
    // Only the challenge leaves the process in the URL; the verifier is sent later, in the
    // exchange.
    std::string url = authorize_url(service, challenge);
    (*server)->start();
    {
        std::lock_guard lock(CURRENT_MUTEX);
        // Published after the server starts, so any attempt a cancel can reach has a running
        // server.
        CURRENT_ATTEMPT = handoff;
    }
    try {
        // Should the thread not start, the lambda and the server in it are dropped here, which
        // stops the server.
        // The attempt keeps its own copy of the call's facilities and folders: the call has ended
        // long before the browser comes back.
        std::thread([service, os = *call.services, homes = call.homes, wait = options.deadline, emit = options.emit,
                     server = std::move(*server), handoff, verifier = std::move(verifier),
                     hold = std::make_shared<background::Hold>()]() mutable {
            // The call is rebuilt from the thread's own copies, so it stays valid for the thread's
            // whole life.
            places::Call attempt{&os, std::move(homes), emit};
            run_attempt(service, attempt, wait, emit, *server, *handoff, verifier);
            // Closed before the flag is cleared, so the next attempt can bind the port at once.
            server.reset();
            std::fill(verifier.begin(), verifier.end(), '\0');
            {
                std::lock_guard lock(CURRENT_MUTEX);
                // Reset only if it still names this attempt, leaving any other attempt's handoff
                // in place.
                if (CURRENT_ATTEMPT == handoff) CURRENT_ATTEMPT.reset();
            }
            // The flag is cleared before finished is set, so when cancel_sign_in returns true a
            // new sign-in can already claim.
            AUTH_SERVER_ACTIVE.store(false);
            {
                std::lock_guard lock(handoff->mutex);
                handoff->finished = true;
            }
            handoff->done.notify_all();
        }).detach();
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(CURRENT_MUTEX);
            CURRENT_ATTEMPT.reset();
        }
        // std::thread's constructor threw: the publication is undone and the claim released with
        // the exception's text.
        return release(e.what());
    }
    return url;
}

}  // namespace pocavel::account
