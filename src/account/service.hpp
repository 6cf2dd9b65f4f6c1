#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/services.hpp"

namespace pocavel::account {

// The cloud service the account talks to: its origin (no trailing slash), its public key (sent as
// `apikey`; public by design, unlike every token) and the time-out of each account request.
struct ServiceConfig {
    std::string base_url;
    std::string api_key;
    std::chrono::milliseconds timeout{15000};
};

// `text` with every occurrence of each non-empty secret replaced, for anything that may be shown
// or written to standard error: a service that echoes a token back must not get it printed.
std::string redact(std::string text, const std::vector<std::string_view>& secrets);

// The service's answer at its token endpoint, whatever the status.
struct TokenAnswer {
    int status = 0;
    Json body;
};
// Where a token request went wrong: no answer (the transport's text), or one that is not JSON
// (core's parse_json's).
struct TokenFailure {
    enum class Step { send, parse };
    Step step;
    std::string text;
};

// POSTs `body` as JSON to the token endpoint with the grant type in the query ("pkce",
// "refresh_token"), with the public key and the configured time-out.
std::expected<TokenAnswer, TokenFailure> post_token(const ServiceConfig& service, const platform::Services& services,
                                                    std::string_view grant_type, const Json& body);

}  // namespace pocavel::account
