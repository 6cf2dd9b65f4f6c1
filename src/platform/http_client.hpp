#pragma once

#include <chrono>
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
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// One request per call, on a client of its own: nothing is shared or reused between calls, and a
// redirect is never followed. Certificates are always verified. The error is a transport failure's
// text (no answer, time-out, TLS); any status that arrived is a response.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual Result<HttpResponse> send(const HttpRequest& request) const = 0;
};

const HttpClient& system_http_client();

// "400 Bad Request": the code and its standard reason phrase ("599" alone for a code without one).
std::string status_text(int status);

}  // namespace pocavel::platform
