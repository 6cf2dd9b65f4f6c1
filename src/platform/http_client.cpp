/*
 * Builds the two texts the HTTP client shows: the error for an answer that passed the request's
 * byte bound, and a status code with its reason phrase.
 */
#include "platform/http_client.hpp"

namespace pocavel::platform {

// The bound appears as a plain byte count; 1048576 gives "the answer is larger than 1048576
// bytes".
std::string too_large_error(std::size_t max_bytes) {
    return "the answer is larger than " + std::to_string(max_bytes) + " bytes";
}

std::string status_text(int status) {
    // Stays null for any code the table below leaves out, so the text falls back to the bare
    // number.
    const char* reason = nullptr;
    switch (status) {
        case 200: reason = "OK"; break;
        case 201: reason = "Created"; break;
        case 202: reason = "Accepted"; break;
        case 204: reason = "No Content"; break;
        case 301: reason = "Moved Permanently"; break;
        case 302: reason = "Found"; break;
        case 303: reason = "See Other"; break;
        case 304: reason = "Not Modified"; break;
        case 307: reason = "Temporary Redirect"; break;
        case 308: reason = "Permanent Redirect"; break;
        case 400: reason = "Bad Request"; break;
        case 401: reason = "Unauthorized"; break;
        case 403: reason = "Forbidden"; break;
        case 404: reason = "Not Found"; break;
        case 405: reason = "Method Not Allowed"; break;
        case 408: reason = "Request Timeout"; break;
        case 409: reason = "Conflict"; break;
        case 413: reason = "Payload Too Large"; break;
        case 415: reason = "Unsupported Media Type"; break;
        case 422: reason = "Unprocessable Entity"; break;
        case 429: reason = "Too Many Requests"; break;
        case 500: reason = "Internal Server Error"; break;
        case 501: reason = "Not Implemented"; break;
        case 502: reason = "Bad Gateway"; break;
        case 503: reason = "Service Unavailable"; break;
        case 504: reason = "Gateway Timeout"; break;
        default: break;
    }
    // The number always leads: 404 gives "404 Not Found", and 599 gives "599".
    std::string out = std::to_string(status);
    if (reason != nullptr) out += std::string(" ") + reason;
    return out;
}

}  // namespace pocavel::platform
