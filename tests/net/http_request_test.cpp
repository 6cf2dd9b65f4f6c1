/*
 * Drives RequestParser on well-formed, malformed and pipelined input. The parse helper repeats
 * each case whole and one byte at a time, so results must not depend on how the input is split. A
 * parser stops in headers_ready until read_body() is called, then feeds body bytes until it
 * reaches complete or failed. The parser reports through error_status() the HTTP status that a
 * refusal would carry. The last test steps through two requests on one buffer with take_request()
 * and reset().
 */
#include "net/http_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pocavel::testing {
namespace {

using net::http::Limits;
using net::http::Request;
using net::http::RequestParser;
using State = RequestParser::State;

// Captures one run: the final state, the status reported on failure, the request as parsed so far,
// and how many input bytes feed() consumed.
struct Parsed {
    State state;
    int status;
    Request request;
    std::size_t used;
};

// Feeds `input` whole or one byte at a time, reading the body whenever the headers are in.
Parsed parse(std::string_view input, bool byte_by_byte, Limits limits = {}) {
    RequestParser parser(limits);
    std::size_t used = 0;
    while (true) {
        // Without this call the parser stays in headers_ready and takes no body bytes. It is
        // checked before the end-of-input test so that a request ending exactly at its headers
        // still reaches complete.
        if (parser.state() == State::headers_ready) {
            parser.read_body();
            continue;
        }
        if (parser.state() == State::complete || parser.state() == State::failed || used == input.size()) break;
        // feed() returns how many bytes it took, which may be fewer than it was offered, so the
        // next slice starts right after them. In bytewise mode each slice is a single byte.
        used += parser.feed(input.substr(used, byte_by_byte ? 1 : std::string_view::npos));
    }
    return {parser.state(), parser.error_status(), parser.request(), used};
}

TEST(HttpRequest, ReadsWellFormedRequestsInAnyPieces) {
    struct Case {
        const char* what;
        std::string input;
        std::string method, path, body;
        bool keep_alive;
    };
    for (const Case& c : {
             // The path is percent-decoded (%2D becomes "-") and has its query removed.
             Case{"get", "GET /assets/a%2Db.js?x=1 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "/assets/a-b.js", "", true},
             Case{"length", "POST /api/call HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "POST", "/api/call", "hello", true},
             Case{"length without blank", "POST / HTTP/1.1\r\nContent-Length:2\r\n\r\nhi", "POST", "/", "hi", true},
             Case{"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n6 ;ext=1\r\n world\r\n0\r\nX-T: 1\r\n\r\n",
                  "POST", "/", "hello world", true},
             Case{"hex sizes", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", "POST", "/",
                  "0123456789", true},
             Case{"bare line feeds", "GET / HTTP/1.1\nHost: h\n\n", "GET", "/", "", true},
             Case{"blank lines first", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", "GET", "/", "", true},
             Case{"http/1.0", "GET / HTTP/1.0\r\n\r\n", "GET", "/", "", false},
             Case{"http/1.0 keep-alive", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "GET", "/", "", true},
             Case{"close", "GET / HTTP/1.1\r\nConnection: foo, close\r\n\r\n", "GET", "/", "", false},
         }) {
        // Each case must give the same result whether it arrives at once or byte by byte.
        for (bool bytewise : {false, true}) {
            auto p = parse(c.input, bytewise);
            ASSERT_EQ(p.state, State::complete) << c.what << " status " << p.status;
            EXPECT_EQ(p.used, c.input.size()) << c.what;
            EXPECT_EQ(p.request.method, c.method) << c.what;
            EXPECT_EQ(p.request.path, c.path) << c.what;
            EXPECT_EQ(p.request.body, c.body) << c.what;
            EXPECT_EQ(p.request.keep_alive, c.keep_alive) << c.what;
        }
    }
}

TEST(HttpRequest, RefusesMalformedAndOversizedRequests) {
    // With these limits, a 17-byte body, a 300-byte header value or five header lines (Host plus A
    // to D) go past the caps of 16 body bytes, 256 header bytes and 4 headers.
    Limits small{.max_header_bytes = 256, .max_headers = 4, .max_body_bytes = 16};
    const std::string post = "POST / HTTP/1.1\r\nHost: h\r\n";
    struct Case {
        const char* what;
        std::string input;
        int status;
    };
    for (const Case& c : {
             // Content-Length accepts only plain decimal digits after at most one blank. The value
             // must fit when parsed, so the 21-digit number fails with 400 rather than wrapping.
             Case{"length with exponent", post + "Content-Length: 1e9\r\n\r\n", 400},
             Case{"length after two blanks", post + "Content-Length:  12\r\n\r\n", 400},
             Case{"length with blank after", post + "Content-Length: 12 \r\n\r\n", 400},
             Case{"length in hex", post + "Content-Length: 0x10\r\n\r\n", 400},
             Case{"length list", post + "Content-Length: 12, 12\r\n\r\n", 400},
             Case{"length with sign", post + "Content-Length: +12\r\n\r\n", 400},
             Case{"negative length", post + "Content-Length: -1\r\n\r\n", 400},
             Case{"empty length", post + "Content-Length:\r\n\r\n", 400},
             Case{"length overflows", post + "Content-Length: 184467440737095516160\r\n\r\n", 400},
             Case{"two lengths", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nhi", 400},
             Case{"length and coding", post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
             Case{"other coding", post + "Transfer-Encoding: gzip\r\n\r\n", 501},
             Case{"coding list", post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
             Case{"two codings", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
             Case{"coding on http/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
             Case{"two hosts", post + "host: other\r\n\r\n", 400},
             Case{"two origins", post + "Origin: http://a\r\nORIGIN: http://a\r\n\r\n", 400},
             Case{"length over the cap", post + "Content-Length: 17\r\n\r\n", 413},
             Case{"chunks over the cap", post + "Transfer-Encoding: chunked\r\n\r\n9\r\n123456789\r\n9\r\n", 413},
             Case{"chunk size not hex", post + "Transfer-Encoding: chunked\r\n\r\nx\r\n", 400},
             Case{"chunk size with junk", post + "Transfer-Encoding: chunked\r\n\r\n5 5\r\n", 400},
             Case{"chunk size too long", post + "Transfer-Encoding: chunked\r\n\r\n0000000000000001\r\n", 400},
             Case{"endless size line", post + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(2000, 'a'), 400},
             Case{"chunk longer than said", post + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", 400},
             Case{"header block too large", post + "X: " + std::string(300, 'a') + "\r\n\r\n", 431},
             Case{"endless header line", post + "X: " + std::string(300, 'a'), 431},
             Case{"too many headers", post + "A: 1\r\nB: 1\r\nC: 1\r\nD: 1\r\n\r\n", 431},
             Case{"folded header", post + "X: a\r\n b\r\n\r\n", 400},
             Case{"blank before colon", post + "X : a\r\n\r\n", 400},
             Case{"bare carriage return", post + "X: a\rb\r\n\r\n", 400},
             Case{"control byte", post + "X: a\x01\r\n\r\n", 400},
             Case{"other version", "GET / HTTP/2.0\r\n\r\n", 505},
             Case{"garbled version", "GET / HTTP/1.1x\r\n\r\n", 400},
             Case{"absolute target", "GET http://h/ HTTP/1.1\r\n\r\n", 400},
             Case{"bad escape", "GET /%zz HTTP/1.1\r\n\r\n", 400},
             Case{"extra blank", "GET  / HTTP/1.1\r\n\r\n", 400},
         }) {
        for (bool bytewise : {false, true}) {
            auto p = parse(c.input, bytewise, small);
            // Every refusal must also end in failed with the same status when the bytes arrive one
            // at a time.
            EXPECT_EQ(p.state, State::failed) << c.what;
            EXPECT_EQ(p.status, c.status) << c.what << (bytewise ? " (bytewise)" : "");
        }
    }
}

TEST(HttpRequest, StopsAtTheHeadersAndAtTheEndOfEachRequest) {
    std::string first = "POST /a HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n";
    std::string second = "GET /b?token=a%20b+c&x HTTP/1.1\r\n\r\n";
    std::string input = first + "abc" + second;
    RequestParser parser;
    std::size_t used = parser.feed(input);
    // Nothing of the body is taken before the caller agrees to read it.
    ASSERT_EQ(parser.state(), State::headers_ready);
    // feed() stops at the blank line ending the headers, leaving "abc" and the second request
    // unread. The Expect flag can be read at this point, before any of the body has been taken.
    EXPECT_EQ(used, first.size());
    EXPECT_TRUE(parser.request().expects_continue);
    // Header lookup ignores case, and a missing header gives a false result.
    EXPECT_EQ(parser.request().header("content-length"), "3");
    EXPECT_FALSE(parser.request().header("Origin"));
    parser.read_body();
    used += parser.feed(std::string_view(input).substr(used));
    ASSERT_EQ(parser.state(), State::complete);
    EXPECT_EQ(parser.take_request().body, "abc");
    // Once the body is read, feeding takes exactly the 3 bytes given by Content-Length and leaves
    // the pipelined GET in the buffer.
    EXPECT_EQ(used, first.size() + 3);

    // reset() is what allows the same parser to read the next request from the remaining bytes.
    parser.reset();
    used += parser.feed(std::string_view(input).substr(used));
    ASSERT_EQ(parser.state(), State::headers_ready);
    EXPECT_EQ(used, input.size());
    EXPECT_EQ(parser.request().path, "/b");
    // In query values both "%20" and "+" decode to a space. A key given without "=" is present
    // with an empty value, while an absent key gives a false optional.
    EXPECT_EQ(parser.request().query_param("token"), "a b c");
    EXPECT_EQ(parser.request().query_param("x"), "");
    EXPECT_FALSE(parser.request().query_param("y"));
    EXPECT_FALSE(parser.request().has_body());
}

}  // namespace
}  // namespace pocavel::testing
