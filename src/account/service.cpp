/*
 * Holds two helpers the account code shares: hiding secrets in texts and posting JSON to the token
 * endpoint.
 */
#include "account/service.hpp"

namespace pocavel::account {

std::string redact(std::string text, const std::vector<std::string_view>& secrets) {
    for (std::string_view secret : secrets) {
        if (secret.empty()) continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
            text.replace(at, secret.size(), "[redacted]");
            // Searching resumes past the inserted "[redacted]", which is 10 characters, so a
            // secret found inside that word is never matched again.
            at += 10;
        }
    }
    return text;
}

std::expected<TokenAnswer, TokenFailure> post_token(const ServiceConfig& service, const platform::Services& services,
                                                    std::string_view grant_type, const Json& body) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = service.base_url + "/auth/v1/token?grant_type=" + std::string(grant_type);
    request.headers = {{"apikey", service.api_key}, {"Content-Type", "application/json"}};
    request.body = dump_compact(body);
    request.timeout = service.timeout;
    auto response = services.http->send(request);
    // Any status comes back as an answer; only no response or a body that is not JSON fails,
    // tagged with its step.
    if (!response) return std::unexpected(TokenFailure{TokenFailure::Step::send, response.error()});
    auto parsed = parse_json(response->body);
    if (!parsed) return std::unexpected(TokenFailure{TokenFailure::Step::parse, parsed.error()});
    return TokenAnswer{response->status, std::move(*parsed)};
}

}  // namespace pocavel::account
