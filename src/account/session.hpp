#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"

// The signed-in user's tokens and profile, kept between runs as one item of the system's secret
// store (service "com.pocavel.session", account "session"). Every read goes to the store and every
// write replaces the whole item; nothing is cached here.
namespace pocavel::account {

inline constexpr const char* kSessionService = "com.pocavel.session";
inline constexpr const char* kSessionAccount = "session";

struct AuthSession {
    std::string access_token;
    std::string refresh_token;
    std::string user_id;
    std::string email;
    std::string display_name;
    std::uint64_t expires_at = 0;  // seconds since the epoch; 0: unknown, never refreshed

    bool operator==(const AuthSession&) const = default;
};

// Compact JSON, the six keys in declaration order.
std::string session_json(const AuthSession& session);
// All six keys required, others ignored; `expires_at` a non-negative integer. The error names the
// key at fault and never quotes a value.
Result<AuthSession> parse_session(std::string_view text);

// None when nobody is signed in. When the store holds nothing (or cannot be read) an earlier
// release's plain file is read instead and moved into the store. The plain file is looked for in
// the call's folders.
Result<std::optional<AuthSession>> load_session(const places::Call& call);
// Creates or replaces the item; on success the plain file of earlier releases is removed.
Result<void> store_session(const places::Call& call, const AuthSession& session);
// Removes the item and the plain file, ignoring every failure.
void delete_session(const places::Call& call);

// "auth_session.json" in the program's support folder of the call's layout; fails only without HOME.
Result<std::string> legacy_session_file_path(const places::Homes& homes);
void delete_legacy_session_file(const places::Homes& homes);

}  // namespace pocavel::account
