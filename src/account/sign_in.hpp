#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "account/service.hpp"
#include "account/session.hpp"
#include "core/result.hpp"
#include "platform/services.hpp"

// Browser sign-in: the PKCE authorization-code flow (S256) with a one-shot listener on the loopback
// address that receives the browser after the service has finished, exchanges the code for tokens
// and stores the session. One attempt at a time; the page learns the outcome from the events
// "auth-complete" (payload "ok") and "auth-error" (payload one of the two messages below).
namespace pocavel::account {

// The attempt timed out, the listener failed, or the callback request could not be read.
inline constexpr const char* kSignInFailed = "ログインを完了できんかったけん、もう一度やり直してね";
// The callback arrived but carried an error, no code, or a code whose exchange failed.
inline constexpr const char* kSignInRejected = "ログインを完了できませんでした。もう一度やり直してください。";
inline constexpr const char* kSignInBusy = "別のログイン処理が進行中けん、ブラウザタブを閉じてからもう一回試してね";

struct SignInOptions {
    std::string host = "127.0.0.1";  // never another interface
    std::uint16_t port = 38023;      // the service's redirect function sends the browser here
    std::chrono::milliseconds deadline{180000};
    std::chrono::milliseconds read_timeout{5000};
    std::chrono::milliseconds poll_interval{200};
};

// Claims the single attempt, makes the verifier and challenge, starts listening and returns the
// authorize URL; the listener runs on its own thread until the browser comes back or the deadline
// passes. `services` must stay alive until the attempt has finished (sign_in_active() is false).
Result<std::string> get_google_auth_url(const ServiceConfig& service, const platform::Services& services,
                                        const SignInOptions& options = {});

// Whether an attempt is claimed, listening or answering.
bool sign_in_active();

// ---- Pieces of the flow ---------------------------------------------------------------------------

// RFC 4648 URL-safe alphabet, no padding.
std::string base64url(std::string_view bytes);
// base64url of the SHA-256 of the verifier's characters.
std::string code_challenge(std::string_view verifier);
// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view s);
std::string authorize_url(const ServiceConfig& service, std::string_view challenge);

// What the listener needs of the browser's request.
struct CallbackRequest {
    std::string path;
    std::optional<std::string> query;
};
// The request line of one read: invalid UTF-8 replaced, the target split at its first "?".
// Errors: "empty request", "invalid request", "missing request target".
Result<CallbackRequest> parse_callback_request(std::string_view bytes);
// Names literal, values percent-decoded ("+" stays), a value that is not UTF-8 once decoded becomes
// empty; a later name replaces an earlier one.
std::map<std::string, std::string> parse_query(std::string_view query);

std::string escape_html(std::string_view s);
std::string render_error_html(std::string_view title, std::string_view message);
std::string success_html();
// The whole answer on the callback connection.
std::string http_html(std::string_view status, std::string_view body);

// Builds the session from a token response: absent or non-string values become "", the name is
// `full_name` or else `name` of the user's metadata, `expires_at` 0 unless a non-negative integer.
AuthSession session_from_token_response(const Json& body);

// Trades the code (with its verifier) for tokens and stores the session. The error is for the
// program alone; the page only ever sees kSignInRejected.
Result<void> exchange_auth_code(const ServiceConfig& service, const platform::Services& services,
                                const std::string& code, const std::string& verifier);

}  // namespace pocavel::account
