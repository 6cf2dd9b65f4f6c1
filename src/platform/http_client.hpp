#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace pocavel::platform {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;  // none: no body at all
    std::chrono::milliseconds timeout{15000};  // for the whole exchange
    // For reaching the server alone; none: the transport's own default.
    std::optional<std::chrono::milliseconds> connect_timeout;
    // Redirects followed (http and https only); none by default.
    int max_redirects = 0;
    // The most body bytes accepted: reading stops as soon as the answer passes it, and the call
    // fails with too_large_error(max_bytes). Zero: no bound.
    std::size_t max_bytes = 0;
    // Called with the size of each piece of the body as it arrives, and the length of the whole
    // body when the server announced one.
    std::function<void(std::size_t piece, std::optional<std::uint64_t> announced)> on_body;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// One request per call, on a client of its own: nothing is shared or reused between calls, and a
// redirect is followed only when the request allows it. Certificates are always verified. The error is a transport failure's
// text (no answer, time-out, TLS); any status that arrived is a response.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual Result<HttpResponse> send(const HttpRequest& request) const = 0;
};

const HttpClient& system_http_client();

// The error of a call whose answer passed the request's `max_bytes`.
std::string too_large_error(std::size_t max_bytes);

// "400 Bad Request": the code and its standard reason phrase ("599" alone for a code without one).
std::string status_text(int status);

}  // namespace pocavel::platform
