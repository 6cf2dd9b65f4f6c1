#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "account/service.hpp"
#include "account/session.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "places/call.hpp"
#include "platform/services.hpp"

// Browser sign-in: the PKCE authorization-code flow (S256). The browser comes back from the service
// to a route on a loopback HTTP server; the code is exchanged for tokens and the session stored.
// Anything else that reaches the port is answered (404, or the server's own refusal) and the
// attempt goes on waiting. One attempt at a time; the page learns the outcome from the events
// "auth-complete" (payload "ok") and "auth-error" (payload one of the two messages below).
namespace pocavel::account {

// No callback arrived before the deadline.
inline constexpr const char* kSignInFailed = "ログインを完了できんかったけん、もう一度やり直してね";
// The callback arrived but carried an error, no code, or a code whose exchange failed.
inline constexpr const char* kSignInRejected = "ログインを完了できませんでした。もう一度やり直してください。";
inline constexpr const char* kSignInBusy = "別のログイン処理が進行中けん、ブラウザタブを閉じてからもう一回試してね";

struct SignInOptions {
    std::uint16_t port = 38023;  // on 127.0.0.1; the service's redirect function sends the browser here
    std::chrono::milliseconds deadline{180000};
    // Where the attempt's outcome ("auth-complete" or "auth-error") goes: the call's events.
    events::Sink emit = &events::emit;
    // A connection without a whole request header this long after it opened (or after its last
    // answer) is closed; the attempt goes on.
    std::chrono::milliseconds header_timeout{5000};
};

// Claims the single attempt, makes the verifier and challenge, starts listening and returns the
// authorize URL; the attempt runs on its own thread until the browser comes back with a GET of the
// callback or the deadline passes. The OS facilities the call points to must stay alive until the
// attempt has finished (sign_in_active() is false); the attempt copies the rest.
Result<std::string> get_google_auth_url(const ServiceConfig& service, const places::Call& call,
                                        const SignInOptions& options = {});

// Whether an attempt is claimed, listening or answering.
bool sign_in_active();

// Stops the attempt that is still waiting for the browser: its server stops, and by the time this
// returns the port and the single-attempt claim are free; nothing is emitted, and a browser that
// comes back later finds no one listening. True when an attempt was stopped; false when there was
// none, or when the browser is already back (that attempt finishes and reports as usual).
bool cancel_sign_in();

// ---- Pieces of the flow ---------------------------------------------------------------------------

// RFC 4648 URL-safe alphabet, no padding.
std::string base64url(std::string_view bytes);
// base64url of the SHA-256 of the verifier's characters.
std::string code_challenge(std::string_view verifier);
// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view s);
std::string authorize_url(const ServiceConfig& service, std::string_view challenge);

// The callback's query: names literal, values percent-decoded ("+" stays); a value that is not
// UTF-8 once decoded, or holds a broken escape, becomes empty; a later name replaces an earlier one.
std::map<std::string, std::string> parse_query(std::string_view query);

std::string escape_html(std::string_view s);
std::string render_error_html(std::string_view title, std::string_view message);
std::string success_html();

// Builds the session from a token response: absent or non-string values become "", the name is
// `full_name` or else `name` of the user's metadata, `expires_at` 0 unless a non-negative integer.
AuthSession session_from_token_response(const Json& body);

// Trades the code (with its verifier) for tokens and stores the session. The error is for the
// program alone; the page only ever sees kSignInRejected.
Result<void> exchange_auth_code(const ServiceConfig& service, const places::Call& call,
                                const std::string& code, const std::string& verifier);

}  // namespace pocavel::account
