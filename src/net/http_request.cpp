/*
 * Parses HTTP/1.0 and 1.1 requests incrementally. feed either copies counted body bytes or hands
 * line-oriented input to feed_line, which enforces byte limits before buffering and passes
 * complete lines to take_line. take_line routes each line by step_ to the request-line, header,
 * chunk-size or trailer handler. Any handler may call fail, which moves to the failed state with a
 * status and stops feed. After the blank line, on_headers_end settles message framing and stops at
 * headers_ready. The caller must then call read_body to continue, and reset before the next
 * request on the connection.
 */
#include "net/http_request.hpp"

#include <algorithm>
#include <limits>

#include "core/text.hpp"

namespace pocavel::net::http {

namespace {

// A chunk-size line with its extensions; longer ones are not a client's honest mistake.
constexpr std::size_t kMaxChunkLine = 1024;

// Lowers ASCII letters only and does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    // Comparing sizes first keeps std::equal within b's bounds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool is_tchar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // OR-ing 0x20 only sets bit 5, so 'A' (0x41) becomes 'a' (0x61). Only the 52 ASCII letters
    // land in 'a' to 'z'.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

// Field values may hold any visible byte (obsolete text included), spaces and tabs.
bool is_field_value(std::string_view s) {
    return std::ranges::all_of(s, [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        // Controls other than tab are refused, and so is DEL. Bytes from 0x80 upward pass.
        return c == '\t' || (c >= 0x20 && c != 0x7f);
    });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Digits only: no sign, blank, exponent, hex prefix or list, and nothing that overflows.
std::optional<std::uint64_t> parse_length(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        // Overflow is checked before multiplying. n = 1844674407370955161 with d = 6 exceeds (max
        // − 6) / 10 and is refused. With d = 5, the same n is accepted and gives exactly the
        // maximum.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        // The headers are scanned linearly, and the first match wins.
        if (iequals(n, name)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> Request::query_param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        auto eq = pair.find('=');
        // The key is decoded before comparing, so "a%62=1" matches the name "ab". A key that fails
        // to decode is skipped.
        auto key = text::percent_decode(pair.substr(0, eq), true);
        if (!key || *key != name) continue;
        // A bare "flag" without '=' yields an empty string, which is distinct from nullopt for a
        // name that is absent.
        if (eq == std::string_view::npos) return std::string();
        return text::percent_decode(pair.substr(eq + 1), true);
    }
    return std::nullopt;
}

RequestParser::RequestParser(Limits limits) : limits_(limits) {}

void RequestParser::reset() {
    // limits_ survives, so the same limits apply to every request on the connection.
    state_ = State::headers;
    step_ = Step::line;
    request_ = Request{};
    line_.clear();
    header_bytes_ = 0;
    chunk_left_ = 0;
    saw_request_line_ = false;
    error_status_ = 0;
    error_reason_.clear();
}

void RequestParser::fail(int status, std::string reason) {
    state_ = State::failed;
    error_status_ = status;
    error_reason_ = std::move(reason);
}

std::size_t RequestParser::feed(std::string_view data) {
    std::size_t used = 0;
    // The loop stops at headers_ready, complete and failed. Bytes after the header block therefore
    // stay with the caller until read_body, and bytes of a next request stay with it too.
    while (used < data.size() && (state_ == State::headers || state_ == State::body)) {
        std::string_view rest = data.substr(used);
        if (step_ == Step::length_body || step_ == Step::chunk_data) {
            // Takes only what is still owed. With chunk_left_ at 10 and 4 bytes available, it
            // takes 4 and leaves 6 for the next feed.
            auto take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_left_, rest.size()));
            request_.body.append(rest.data(), take);
            chunk_left_ -= take;
            used += take;
            if (chunk_left_ == 0) {
                if (step_ == Step::length_body) {
                    // A counted body ends the request. A chunk must instead be followed by its
                    // line break, which chunk_data_end checks.
                    state_ = State::complete;
                } else {
                    step_ = Step::chunk_data_end;
                }
            }
        } else {
            used += feed_line(rest);
        }
    }
    return used;
}

std::size_t RequestParser::feed_line(std::string_view data) {
    bool in_header_block = step_ == Step::line || step_ == Step::trailers;
    // The header allowance counts every byte of the request line, headers and trailers together. A
    // chunk-size line gets 1024 minus what is already buffered for it. The min calls keep both
    // subtractions from wrapping.
    std::size_t allowance = in_header_block ? limits_.max_header_bytes - std::min(header_bytes_, limits_.max_header_bytes)
                                            : kMaxChunkLine - std::min(line_.size(), kMaxChunkLine);
    auto nl = data.find('\n');
    std::size_t take = nl == std::string_view::npos ? data.size() : nl + 1;
    // The check runs before appending, so oversized input is never stored. Those bytes are
    // reported as used, and the parser is failed by then.
    if (take > allowance) {
        if (in_header_block) {
            fail(431, "header block too large");
        } else {
            fail(400, "chunk size line too long");
        }
        return take;
    }
    if (in_header_block) header_bytes_ += take;
    if (nl == std::string_view::npos) {
        // A line without its newline yet is buffered until a later feed completes it.
        line_.append(data);
        return take;
    }
    line_.append(data.substr(0, nl));
    // Both CRLF and a bare LF end a line. A carriage return anywhere else in the line is refused.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.find('\r') != std::string::npos) {
        fail(400, "bare carriage return");
        return take;
    }
    // The line is moved out and line_ is cleared before the handlers run, so line_ is empty for
    // the next line whatever the handlers do.
    std::string line = std::move(line_);
    line_.clear();
    take_line(line);
    return take;
}

void RequestParser::take_line(std::string_view line) {
    switch (step_) {
        case Step::line:
            if (!saw_request_line_) {
                // A client may send an empty line after a previous request's body.
                if (!line.empty()) on_request_line(line);
            } else if (line.empty()) {
                on_headers_end();
            } else {
                on_header_line(line);
            }
            break;
        case Step::chunk_size:
            on_chunk_size(line);
            break;
        case Step::chunk_data_end:
            if (!line.empty()) {
                fail(400, "chunk longer than its size");
            } else {
                step_ = Step::chunk_size;
            }
            break;
        case Step::trailers:
            on_trailer(line);
            break;
        case Step::length_body:
        // feed never sends bytes here in these steps, because it copies them as body data instead.
        case Step::chunk_data:
            break;
    }
}

void RequestParser::on_request_line(std::string_view line) {
    saw_request_line_ = true;
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces are required: "GET / HTTP/1.1" splits into method, target and version. A
    // missing second space or any third space fails.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        return fail(400, "malformed request line");
    }
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (!is_token(method)) return fail(400, "malformed method");
    // Only targets beginning with '/' pass, so "*" and absolute URLs are refused. Spaces and
    // control bytes are refused too.
    bool target_ok = target.starts_with('/') && std::ranges::all_of(target, [](char ch) {
                         auto c = static_cast<unsigned char>(ch);
                         return c > 0x20 && c < 0x7f;
                     });
    if (!target_ok) return fail(400, "malformed request target");
    if (version == "HTTP/1.1") {
        request_.minor_version = 1;
    } else if (version == "HTTP/1.0") {
        request_.minor_version = 0;
    } else if (version.size() == 8 && version.starts_with("HTTP/") && version[6] == '.') {
        return fail(505, "unsupported HTTP version");
    } else {
        return fail(400, "malformed HTTP version");
    }
    request_.method = method;
    request_.target = target;
    auto q = target.find('?');
    // The path is decoded without turning '+' into a space, unlike query values. A bad escape
    // fails the request.
    auto path = text::percent_decode(target.substr(0, q), false);
    if (!path) return fail(400, "malformed request target");
    request_.path = std::move(*path);
    if (q != std::string_view::npos) request_.query = target.substr(q + 1);
}

void RequestParser::on_header_line(std::string_view line) {
    // Obsolete line folding is refused, so a value can never continue onto the next line.
    if (line.front() == ' ' || line.front() == '\t') return fail(400, "folded header line");
    auto colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return fail(400, "malformed header");
    std::string_view value = trim(line.substr(colon + 1));
    if (!is_field_value(value)) return fail(400, "malformed header");
    // Each Content-Length line is checked as it arrives, so every copy must be well formed, even
    // ones that will later be refused as duplicates.
    if (iequals(line.substr(0, colon), "Content-Length")) {
        // Only the form every client sends: one optional blank after the colon, then digits.
        std::string_view raw = line.substr(colon + 1);
        // "Content-Length:  5" with two blanks fails, and so does a trailing blank, because
        // parse_length sees it.
        if (raw.starts_with(' ') || raw.starts_with('\t')) raw.remove_prefix(1);
        if (!parse_length(raw)) return fail(400, "malformed Content-Length");
    }
    // The count is checked before storing, so headers never holds more than max_headers entries.
    if (request_.headers.size() >= limits_.max_headers) return fail(431, "too many headers");
    request_.headers.emplace_back(line.substr(0, colon), value);
}

void RequestParser::on_headers_end() {
    std::size_t hosts = 0, origins = 0, lengths = 0, codings = 0;
    std::string_view length, coding;
    for (const auto& [name, value] : request_.headers) {
        if (iequals(name, "Host")) {
            ++hosts;
        } else if (iequals(name, "Origin")) {
            ++origins;
        } else if (iequals(name, "Content-Length")) {
            ++lengths;
            length = value;
        } else if (iequals(name, "Transfer-Encoding")) {
            ++codings;
            coding = value;
        } else if (iequals(name, "Connection")) {
            std::string_view rest = value;
            while (!rest.empty()) {
                auto comma = rest.find(',');
                std::string_view option = trim(rest.substr(0, comma));
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
                // Options compare without regard to case. HTTP/1.1 stays persistent unless "close"
                // is listed. On HTTP/1.0, a "keep-alive" option sets persistence.
                if (iequals(option, "close")) request_.keep_alive = false;
                if (iequals(option, "keep-alive") && request_.minor_version == 0) request_.keep_alive = true;
            }
        } else if (iequals(name, "Expect")) {
            request_.expects_continue = iequals(value, "100-continue");
        }
    }
    // The server decides by the one Host and Origin it sees; a second one that another reader
    // might pick instead is refused outright.
    if (hosts > 1) return fail(400, "duplicate Host header");
    if (origins > 1) return fail(400, "duplicate Origin header");
    // An HTTP/1.0 request with no Connection header closes after the response.
    if (request_.minor_version == 0 && !request_.header("Connection").has_value()) request_.keep_alive = false;
    if (codings > 0) {
        // A length beside a coding is how requests are smuggled past a proxy; neither is trusted.
        if (lengths > 0 || request_.minor_version == 0) return fail(400, "ambiguous message length");
        // The value is compared after lowering, so "Chunked" is accepted, but "gzip, chunked" and
        // two separate coding headers are refused with 501.
        if (codings > 1 || lowered(coding) != "chunked") return fail(501, "unsupported transfer coding");
        request_.body_kind = Request::Body::chunked;
    } else if (lengths > 0) {
        if (lengths > 1) return fail(400, "duplicate Content-Length header");
        auto n = parse_length(length);
        if (!n) return fail(400, "malformed Content-Length");
        // The limit applies here, before a single body byte is read.
        if (*n > limits_.max_body_bytes) return fail(413, "body too large");
        request_.content_length = *n;
        // A zero length counts as no body, so read_body completes at once.
        request_.body_kind = *n == 0 ? Request::Body::none : Request::Body::length;
    }
    // feed takes nothing more from here until the caller calls read_body.
    state_ = State::headers_ready;
}

void RequestParser::read_body() {
    // read_body does nothing in any other state, such as failed or before the headers are
    // complete.
    if (state_ != State::headers_ready) return;
    switch (request_.body_kind) {
        case Request::Body::none:
            state_ = State::complete;
            break;
        case Request::Body::length:
            // Reserving is bounded because content_length was already capped at max_body_bytes.
            request_.body.reserve(static_cast<std::size_t>(request_.content_length));
            chunk_left_ = request_.content_length;
            step_ = Step::length_body;
            state_ = State::body;
            break;
        case Request::Body::chunked:
            step_ = Step::chunk_size;
            state_ = State::body;
            break;
    }
}

void RequestParser::on_chunk_size(std::string_view line) {
    std::size_t digits = 0;
    std::uint64_t size = 0;
    // hex_digit answers a negative number for non-hex characters, and that ends the digit run.
    while (digits < line.size() && text::hex_digit(line[digits]) >= 0) {
        // At most 15 hex digits are accepted. The largest, 0xFFFFFFFFFFFFFFF, fits in 64 bits, so
        // size cannot overflow, and a 16th digit fails.
        if (digits == 15) return fail(400, "malformed chunk size");
        size = size * 16 + static_cast<std::uint64_t>(text::hex_digit(line[digits]));
        ++digits;
    }
    if (digits == 0) return fail(400, "malformed chunk size");
    std::string_view rest = trim(line.substr(digits));
    // After the digits, only blanks may follow, then extensions that start with ';'. The
    // extensions are checked for valid bytes and then ignored.
    if (!rest.empty() && (rest.front() != ';' || !is_field_value(rest))) return fail(400, "malformed chunk size");
    // A zero-size chunk ends the data, and trailers follow.
    if (size == 0) {
        step_ = Step::trailers;
        return;
    }
    // The limit covers all chunks together. With 10 bytes of allowance left, a chunk of "b" (11
    // bytes) gets 413. The earlier checks keep the subtraction from wrapping.
    if (size > limits_.max_body_bytes - request_.body.size()) return fail(413, "body too large");
    chunk_left_ = size;
    step_ = Step::chunk_data;
}

void RequestParser::on_trailer(std::string_view line) {
    // A blank line ends the trailers and completes the request.
    if (line.empty()) {
        state_ = State::complete;
        return;
    }
    auto colon = line.find(':');
    if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos ||
        !is_token(line.substr(0, colon)) || !is_field_value(line.substr(colon + 1))) {
        // A valid trailer is checked and then dropped without being added to headers. It still
        // counts against the header byte allowance.
        fail(400, "malformed trailer");
    }
}

std::string_view reason_phrase(int status) {
    // Any code not listed here yields "Unknown".
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Unknown";
    }
}

}  // namespace pocavel::net::http
