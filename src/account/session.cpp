/*
 * Reads and writes the signed-in session as one JSON item in the secret store, falling back to a
 * plain file of earlier releases when the store holds nothing. A session found only in that file
 * is written into the store, and each successful store_session deletes the file, so the file goes
 * away after the first successful move. session_json and parse_session are the two ends of the
 * stored text.
 */
#include "account/session.hpp"

#include <cerrno>

#include "account/service.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "places/places.hpp"

namespace pocavel::account {

namespace {

constexpr const char* kLegacyFileName = "auth_session.json";
// A session record is a few kilobytes; anything far larger is not one.
constexpr std::uint64_t kLegacyFileLimit = 1 << 20;

}  // namespace

std::string session_json(const AuthSession& s) {
    Json j = Json::object();
    j["access_token"] = s.access_token;
    j["refresh_token"] = s.refresh_token;
    j["user_id"] = s.user_id;
    j["email"] = s.email;
    j["display_name"] = s.display_name;
    j["expires_at"] = s.expires_at;
    return dump_compact(j);
}

Result<AuthSession> parse_session(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return fail(parsed.error());
    const Json& j = *parsed;
    if (!j.is_object()) return fail("invalid type: expected a session object");
    AuthSession s;
    // The five string fields are checked in this order, so with several missing the first in the
    // list is the one named; a non-string value fails the same way.
    for (auto [key, field] : {std::pair{"access_token", &s.access_token}, std::pair{"refresh_token", &s.refresh_token},
                              std::pair{"user_id", &s.user_id}, std::pair{"email", &s.email},
                              std::pair{"display_name", &s.display_name}}) {
        auto it = j.find(key);
        if (it == j.end()) return fail(std::string("missing field `") + key + "`");
        if (!it->is_string()) return fail(std::string("invalid type for `") + key + "`: expected a string");
        *field = it->get<std::string>();
    }
    auto it = j.find("expires_at");
    if (it == j.end()) return fail("missing field `expires_at`");
    // A signed integer is accepted only when not negative, so -1 fails here instead of wrapping in
    // the unsigned read below.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
        return fail("invalid type for `expires_at`: expected a non-negative integer");
    }
    s.expires_at = it->get<std::uint64_t>();
    return s;
}

Result<std::string> legacy_session_file_path(const places::Homes& homes) {
    auto folder = places::locate(homes.layout->support, homes);
    if (!folder) return fail(folder.error());
    return *folder + "/" + kLegacyFileName;
}

void delete_legacy_session_file(const places::Homes& homes) {
    if (auto file = legacy_session_file_path(homes)) (void)platform::remove_file(*file);
}

Result<std::optional<AuthSession>> load_session(const places::Call& call) {
    auto stored = call.services->secrets->read(kSessionService, kSessionAccount);
    // A read failure and an empty store both fall through to the plain file; only a stored item is
    // parsed, and a bad one fails without trying the file.
    if (stored && *stored) {
        if (!text::is_valid_utf8(**stored)) {
            return fail("Keychain データの読み取りに失敗: stream did not contain valid UTF-8");
        }
        auto session = parse_session(**stored);
        if (!session) return fail(session.error());
        return std::optional<AuthSession>(std::move(*session));
    }

    // Nothing in the store (or the store cannot be reached): an earlier release's plain file.
    auto file = legacy_session_file_path(call.homes);
    if (!file) return fail(file.error());
    auto fd = platform::open_for_reading(*file);
    if (!fd) {
        // No file at all means nobody is signed in; any other open failure is an error.
        if (fd.error() == ENOENT) return std::optional<AuthSession>{};
        return fail(path::error_text(fd.error()));
    }
    // Capped at kLegacyFileLimit, 1 << 20 = 1,048,576 bytes.
    auto bytes = platform::read_regular(fd->get(), kLegacyFileLimit);
    if (!bytes) return fail(path::error_text(bytes.error()));
    if (!text::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    auto session = parse_session(*bytes);
    if (!session) return fail(session.error());
    // A failed move is tried again on the next read; the file stays until one succeeds.
    (void)store_session(call, *session);
    return std::optional<AuthSession>(std::move(*session));
}

Result<void> store_session(const places::Call& call, const AuthSession& session) {
    auto written = call.services->secrets->write(kSessionService, kSessionAccount, session_json(session));
    if (!written) return fail("Keychain への保存に失敗: " + written.error());
    // Deleted only after the write succeeded, so a failed write keeps the file for the next load.
    delete_legacy_session_file(call.homes);
    return {};
}

void delete_session(const places::Call& call) {
    (void)call.services->secrets->erase(kSessionService, kSessionAccount);
    delete_legacy_session_file(call.homes);
}

}  // namespace pocavel::account
