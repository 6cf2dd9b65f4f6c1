/*
 * Decides who is signed in by loading the stored session and, when its expiry is near, refreshing
 * it at the token endpoint before answering. get_valid_access_token and get_session_token build on
 * get_auth_state, and logout tells the service with the stored access token before deleting the
 * session. Each call reads the session afresh through load_session, so a refresh stored by one
 * step is what the next step sees.
 */
#include "account/account_state.hpp"

#include <cstdio>

#include "account/session.hpp"
#include "account/sign_in.hpp"

namespace pocavel::account {

namespace {

// Due once now reaches kRefreshMargin seconds before expiry: expires_at 1000 gives 940, so a now
// of 940 or later refreshes. An expires_at below the margin clamps to 0, making every non-negative
// now due; a negative now is never due.
bool due_for_refresh(const AuthSession& session, std::time_t now) {
    if (session.expires_at == 0) return false;
    std::uint64_t from = session.expires_at > kRefreshMargin ? session.expires_at - kRefreshMargin : 0;
    return now >= 0 && static_cast<std::uint64_t>(now) >= from;
}

// Sends the refresh token and stores the session the answer yields; a transport or JSON failure, a
// status outside 200 to 299, or a store failure each becomes an error text.
Result<AuthSession> refresh(const ServiceConfig& service, const places::Call& call,
                            const AuthSession& session) {
    Json body = Json::object();
    body["refresh_token"] = session.refresh_token;
    auto answer = post_token(service, *call.services, "refresh_token", body);
    if (!answer) {
        const char* step = answer.error().step == TokenFailure::Step::send ? "Refresh failed: "
                                                                           : "Failed to parse refresh response: ";
        return fail(step + answer.error().text);
    }
    if (answer->status < 200 || answer->status > 299) {
        return fail("Refresh token expired: " + dump_compact(answer->body));
    }
    AuthSession fresh = session_from_token_response(answer->body);
    if (auto stored = store_session(call, fresh); !stored) return fail(stored.error());
    return fresh;
}

AuthState signed_out() { return AuthState{}; }

}  // namespace

Json to_json(const AuthState& s) {
    Json j = Json::object();
    j["is_authenticated"] = s.is_authenticated;
    // An absent field becomes JSON null rather than being left out.
    j["user_id"] = s.user_id ? Json(*s.user_id) : Json(nullptr);
    j["email"] = s.email ? Json(*s.email) : Json(nullptr);
    j["display_name"] = s.display_name ? Json(*s.display_name) : Json(nullptr);
    return j;
}

Result<AuthState> get_auth_state(const ServiceConfig& service, const places::Call& call) {
    auto loaded = load_session(call);
    if (!loaded) return fail(loaded.error());
    // No stored session is not an error: it gives the signed-out default with every field empty.
    if (!*loaded) return signed_out();
    AuthSession session = std::move(**loaded);
    if (due_for_refresh(session, call.services->clock->now())) {
        auto fresh = refresh(service, call, session);
        if (!fresh) {
            // A service that echoes a token back in its complaint must not get it printed.
            std::string line = "[Pocavel Auth] Refresh failed: " +
                               redact(fresh.error(), {session.refresh_token, session.access_token}) + "\n";
            std::fputs(line.c_str(), stderr);
            return signed_out();
        }
        // The refreshed session supplies the profile returned below.
        session = std::move(*fresh);
    }
    return AuthState{true, session.user_id, session.email, session.display_name};
}

Result<std::string> get_valid_access_token(const ServiceConfig& service, const places::Call& call) {
    auto state = get_auth_state(service, call);
    if (!state) return fail(state.error());
    if (!state->is_authenticated) return fail("AUTH_REQUIRED");
    // Read again: the state may have just stored a refreshed session.
    auto loaded = load_session(call);
    if (!loaded) return fail(loaded.error());
    if (!*loaded) return fail("AUTH_REQUIRED");
    return std::move((*loaded)->access_token);
}

Result<Json> get_session_token(const ServiceConfig& service, const places::Call& call) {
    auto token = get_valid_access_token(service, call);
    if (!token) return fail(token.error());
    return Json{{"access_token", *token}};
}

void logout(const ServiceConfig& service, const places::Call& call) {
    auto loaded = load_session(call);
    // A load error or no session skips the request; the session is deleted either way, and the
    // send's result is ignored.
    if (loaded && *loaded) {
        platform::HttpRequest request;
        request.method = "POST";
        request.url = service.base_url + "/auth/v1/logout";
        request.headers = {{"apikey", service.api_key}, {"Authorization", "Bearer " + (*loaded)->access_token}};
        request.timeout = service.timeout;
        (void)call.services->http->send(request);
    }
    delete_session(call);
}

}  // namespace pocavel::account
