#pragma once

#include <optional>
#include <string>

#include "account/service.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"

// Who is signed in, a fresh access token for the assistant, and signing out. A session whose
// `expires_at` is within 60 seconds (or past) is refreshed first; one with `expires_at` 0 never is.
namespace pocavel::account {

inline constexpr std::uint64_t kRefreshMargin = 60;

struct AuthState {
    bool is_authenticated = false;
    std::optional<std::string> user_id;
    std::optional<std::string> email;
    std::optional<std::string> display_name;
};
Json to_json(const AuthState& state);

// A failed refresh is not an error: one "[Pocavel Auth] Refresh failed: " line on standard error,
// a signed-out state, and the stored session left as it was so the next call tries again.
Result<AuthState> get_auth_state(const ServiceConfig& service, const places::Call& call);
// "AUTH_REQUIRED" unless a session is signed in; a store error as it is.
Result<std::string> get_valid_access_token(const ServiceConfig& service, const places::Call& call);
// {"access_token": ...}
Result<Json> get_session_token(const ServiceConfig& service, const places::Call& call);
// Tells the service (best effort, within the time-out) and removes the session; never fails.
void logout(const ServiceConfig& service, const places::Call& call);

}  // namespace pocavel::account
