#include "account/sign_in.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <variant>

#include "core/background.hpp"
#include "core/events.hpp"
#include "core/text.hpp"
#include "platform/http_client.hpp"
#include "platform/tcp_listener.hpp"

namespace pocavel::account {

namespace {

// Claimed with a compare-and-exchange, so two commands racing to start a sign-in cannot both win.
std::atomic<bool> AUTH_SERVER_ACTIVE{false};

constexpr std::size_t kVerifierBytes = 64;
constexpr std::size_t kRequestLimit = 8192;
constexpr const char* kCallbackPath = "/auth/callback";

constexpr const char* kErrorTitle = "ログインを完了できませんでした";
constexpr const char* kErrorMessage = "もう一度やり直してください";
constexpr const char* kNotFoundTitle = "ページが見つかりません";
constexpr const char* kNotFoundMessage = "Pocavelに戻ってもう一度試してください";

void emit_failed() { events::emit("auth-error", kSignInFailed); }
void emit_rejected() { events::emit("auth-error", kSignInRejected); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]);
            int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The callback: the HTTP answer always goes out before the event.
void handle_callback(const ServiceConfig& service, const platform::Services& services, platform::TcpConnection& conn,
                     const std::map<std::string, std::string>& query, const std::string& verifier) {
    if (query.contains("error")) {
        conn.write_all(http_html("200 OK", render_error_html(kErrorTitle, kErrorMessage)));
        emit_rejected();
        return;
    }
    auto code = query.find("code");
    if (code == query.end() || code->second.empty()) {
        conn.write_all(http_html("400 Bad Request", render_error_html(kErrorTitle, kErrorMessage)));
        emit_rejected();
        return;
    }
    if (auto exchanged = exchange_auth_code(service, services, code->second, verifier); !exchanged) {
        conn.write_all(http_html("500 Internal Server Error", render_error_html(kErrorTitle, kErrorMessage)));
        emit_rejected();
        return;
    }
    conn.write_all(http_html("200 OK", success_html()));
    events::emit("auth-complete", "ok");
}

void listen_until_done(const ServiceConfig& service, const platform::Services& services, const SignInOptions& options,
                       platform::TcpListener& listener, const std::string& verifier) {
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            emit_failed();
            return;
        }
        auto accepted = listener.accept();
        if (!accepted) {
            emit_failed();
            return;
        }
        if (std::holds_alternative<platform::TcpListener::WouldBlock>(*accepted)) {
            std::this_thread::sleep_for(options.poll_interval);
            continue;
        }
        auto& conn = std::get<platform::TcpConnection>(*accepted);
        auto read = conn.read_once(kRequestLimit, options.read_timeout);
        Result<CallbackRequest> request = read ? parse_callback_request(*read) : fail(read.error());
        if (!request) {
            conn.write_all(http_html("400 Bad Request", render_error_html(kErrorTitle, kErrorMessage)));
            emit_failed();
            return;
        }
        if (request->path != kCallbackPath) {
            // A favicon or any stray request: answer and keep waiting for the callback.
            conn.write_all(http_html("404 Not Found", render_error_html(kNotFoundTitle, kNotFoundMessage)));
            continue;
        }
        handle_callback(service, services, conn, parse_query(request->query.value_or("")), verifier);
        return;
    }
}

void run_oauth_listener(ServiceConfig service, platform::Services services, SignInOptions options,
                        platform::TcpListener listener, std::string verifier) {
    listen_until_done(service, services, options, listener, verifier);
    // Closed before the flag is cleared, so the next attempt can bind the port at once.
    { platform::TcpListener closing = std::move(listener); }
    std::fill(verifier.begin(), verifier.end(), '\0');
    AUTH_SERVER_ACTIVE.store(false);
}

}  // namespace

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
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return base64url(std::string_view(reinterpret_cast<const char*>(digest), length));
}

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

std::string authorize_url(const ServiceConfig& service, std::string_view challenge) {
    return service.base_url + "/auth/v1/authorize?provider=google&redirect_to=" +
           percent_encode(service.base_url + "/functions/v1/auth-redirect") + "&code_challenge=" +
           percent_encode(challenge) + "&code_challenge_method=S256";
}

Result<CallbackRequest> parse_callback_request(std::string_view bytes) {
    if (bytes.empty()) return fail("empty request");
    std::string text = text::lossy_utf8(bytes);
    auto newline = text.find('\n');
    if (newline == std::string::npos) return fail("invalid request");
    std::string_view line(text.data(), newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto fields = text::split_whitespace(line);
    if (fields.size() < 2) return fail("missing request target");
    const std::string& target = fields[1];
    CallbackRequest request;
    auto question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) request.query = target.substr(question + 1);
    return request;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        auto eq = piece.find('=');
        std::string name(piece.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1));
        if (!text::is_valid_utf8(value)) value.clear();
        out[std::move(name)] = std::move(value);
    }
    return out;
}

std::string escape_html(std::string_view s) { return text::escape_markup(s, true); }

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

std::string http_html(std::string_view status, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::string(status) + "\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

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
    s.display_name = full_name.is_string() ? full_name.get<std::string>() : str(metadata, "name");
    const Json& expires = member(body, "expires_at");
    if (expires.is_number_unsigned()) {
        s.expires_at = expires.get<std::uint64_t>();
    } else if (expires.is_number_integer() && expires.get<std::int64_t>() >= 0) {
        s.expires_at = static_cast<std::uint64_t>(expires.get<std::int64_t>());
    }
    return s;
}

Result<void> exchange_auth_code(const ServiceConfig& service, const platform::Services& services,
                                const std::string& code, const std::string& verifier) {
    if (verifier.empty()) return fail("Missing PKCE verifier");
    Json body = Json::object();
    body["auth_code"] = code;
    body["code_verifier"] = verifier;
    platform::HttpRequest request;
    request.method = "POST";
    request.url = service.base_url + "/auth/v1/token?grant_type=pkce";
    request.headers = {{"apikey", service.api_key}, {"Content-Type", "application/json"}};
    request.body = dump_compact(body);
    request.timeout = service.timeout;
    auto response = services.http->send(request);
    if (!response) return fail("Token exchange failed: " + response.error());
    auto parsed = parse_json(response->body);
    if (!parsed) return fail("Failed to parse token response: " + parsed.error());
    if (response->status < 200 || response->status > 299) {
        return fail(redact("Token exchange failed (" + platform::status_text(response->status) + "): " +
                               dump_compact(*parsed),
                           {code, verifier}));
    }
    AuthSession session = session_from_token_response(*parsed);
    if (session.access_token.empty()) return fail("Empty access token");
    if (auto stored = store_session(services, session); !stored) return fail(stored.error());
    return {};
}

bool sign_in_active() { return AUTH_SERVER_ACTIVE.load(); }

Result<std::string> get_google_auth_url(const ServiceConfig& service, const platform::Services& services,
                                        const SignInOptions& options) {
    bool expected = false;
    if (!AUTH_SERVER_ACTIVE.compare_exchange_strong(expected, true)) return fail(kSignInBusy);
    auto release = [](std::string error) {
        AUTH_SERVER_ACTIVE.store(false);
        return fail(std::move(error));
    };
    auto random = platform::random_bytes(kVerifierBytes);
    if (!random) return release(random.error());
    std::string verifier = base64url(*random);
    std::fill(random->begin(), random->end(), '\0');
    std::string challenge = code_challenge(verifier);

    auto listener = platform::TcpListener::bind(options.host, options.port);
    if (!listener) {
        return release("ログインの待ち受けを始められんかったけん、しばらくしてからもう一回試してね (" + listener.error() +
                       ")");
    }
    if (auto nonblocking = listener->set_nonblocking(); !nonblocking) {
        return release("ログイン待ち受けの設定に失敗したばい: " + nonblocking.error());
    }
    std::string url = authorize_url(service, challenge);
    try {
        std::thread([service, services, options, listener = std::move(*listener), verifier = std::move(verifier),
                     hold = std::make_shared<background::Hold>()]() mutable {
            run_oauth_listener(std::move(service), services, std::move(options), std::move(listener),
                               std::move(verifier));
        }).detach();
    } catch (const std::exception& e) {
        return release(e.what());
    }
    return url;
}

}  // namespace pocavel::account
