#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// HTTP/1.1 requests as the loopback server reads them: fed in whatever pieces the socket delivers,
// with every limit enforced before the bytes it guards are kept.
namespace pocavel::net::http {

struct Request {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // percent-decoded, without the query
    std::string query;   // after '?', still encoded
    int minor_version = 1;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed

    enum class Body { none, length, chunked };
    Body body_kind = Body::none;
    std::uint64_t content_length = 0;
    bool keep_alive = true;
    bool expects_continue = false;  // "Expect: 100-continue"
    std::string body;

    // The first header of that name (names compare without regard to case).
    std::optional<std::string> header(std::string_view name) const;
    // A decoded `name=value` of the query ('+' reads as a space).
    std::optional<std::string> query_param(std::string_view name) const;
    bool has_body() const { return body_kind != Body::none; }
};

struct Limits {
    std::size_t max_header_bytes = 16 * 1024;  // request line, headers and trailers
    std::size_t max_headers = 100;
    std::size_t max_body_bytes = 8u * 1024 * 1024;
};

// One request at a time. The parser pauses after the header block so the caller can refuse the
// request before a single body byte is read, and after the body so bytes of a following request
// stay with the caller.
class RequestParser {
public:
    enum class State {
        headers,        // reading the request line and headers
        headers_ready,  // header block complete; call read_body() to go on
        body,           // reading the body
        complete,       // request() holds the whole request
        failed,         // error_status() says why; the connection cannot be reused
    };

    explicit RequestParser(Limits limits = {});

    // Consumes what belongs to the current request from `data` and returns how many bytes it took.
    // Takes nothing in the headers_ready, complete and failed states.
    std::size_t feed(std::string_view data);
    void read_body();

    State state() const { return state_; }
    const Request& request() const { return request_; }
    Request take_request() { return std::move(request_); }
    // 400, 413, 431, 501 or 505, with a short reason; 0 unless failed.
    int error_status() const { return error_status_; }
    const std::string& error_reason() const { return error_reason_; }
    // True while nothing of a request has arrived yet (blank lines before one do not count).
    bool idle() const { return state_ == State::headers && !started_; }

    // Ready for the next request on the same connection.
    void reset();

private:
    enum class Step { line, length_body, chunk_size, chunk_data, chunk_data_end, trailers };

    std::size_t feed_line(std::string_view data);
    void take_line(std::string_view line);
    void on_request_line(std::string_view line);
    void on_header_line(std::string_view line);
    void on_headers_end();
    void on_chunk_size(std::string_view line);
    void on_trailer(std::string_view line);
    void fail(int status, std::string reason);

    Limits limits_;
    State state_ = State::headers;
    Step step_ = Step::line;
    Request request_;
    std::string line_;
    std::size_t header_bytes_ = 0;
    std::uint64_t chunk_left_ = 0;
    bool started_ = false;
    bool saw_request_line_ = false;
    int error_status_ = 0;
    std::string error_reason_;
};

// The reason phrase of a status code the server sends.
std::string_view reason_phrase(int status);

}  // namespace pocavel::net::http
