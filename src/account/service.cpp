#include "account/service.hpp"

namespace pocavel::account {

std::string redact(std::string text, const std::vector<std::string_view>& secrets) {
    for (std::string_view secret : secrets) {
        if (secret.empty()) continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
            text.replace(at, secret.size(), "[redacted]");
            at += 10;
        }
    }
    return text;
}

std::string parse_error_text(const std::exception& error) {
    std::string text = error.what();
    constexpr std::string_view kExcerpt = "; last read: '";
    auto start = text.find(kExcerpt);
    if (start == std::string::npos) return text;
    // The excerpt ends at the quote before the next "; " part, or at the last quote.
    auto next = text.find("'; ", start + kExcerpt.size());
    auto end = next != std::string::npos ? next + 1 : text.rfind('\'') + 1;
    if (end <= start + kExcerpt.size()) end = text.size();
    text.erase(start, end - start);
    return text;
}

namespace {
// Bracket depth outside strings; answers are small and flat, and a hostile one must not exhaust
// the stack of whoever later walks or frees the value.
bool nested_too_deeply(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
}  // namespace

Result<Json> parse_json(std::string_view text) {
    if (nested_too_deeply(text, 256)) return fail("JSON nested deeper than 256 levels");
    try {
        return Json::parse(text);
    } catch (const std::exception& e) {
        return fail(parse_error_text(e));
    }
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
    if (!response) return std::unexpected(TokenFailure{TokenFailure::Step::send, response.error()});
    auto parsed = parse_json(response->body);
    if (!parsed) return std::unexpected(TokenFailure{TokenFailure::Step::parse, parsed.error()});
    return TokenAnswer{response->status, std::move(*parsed)};
}

}  // namespace pocavel::account
