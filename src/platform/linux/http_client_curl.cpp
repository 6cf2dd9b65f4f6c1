/*
 * Sends HTTP requests through libcurl behind the HttpClient interface. send builds a fresh easy
 * handle for each request, sets protocols, redirects, certificate checks, time-outs and the size
 * bound, and gives receive a Receiver to collect the body in. receive enforces max_bytes chunk by
 * chunk and reports progress through on_body, using announced_length for the total. curl's global
 * setup runs once per process, and one static client serves every caller.
 */
#include <curl/curl.h>

#include <mutex>
#include <string_view>

#include "platform/http_client.hpp"

namespace pocavel::platform {

namespace {

// State shared by send and receive for one transfer: the request for its bound and progress
// callback, the handle for reading response headers, the body so far, and a flag telling send that
// the bound stopped the transfer.
struct Receiver {
    const HttpRequest& request;
    CURL* curl;
    std::string body;
    bool too_large = false;
};

// The announced length of the body as the callbacks receive it: a compressed answer's length is
// not that of its decoded body.
std::optional<std::uint64_t> announced_length(CURL* curl) {
    curl_header* encoding = nullptr;
    if (curl_easy_header(curl, "Content-Encoding", 0, CURLH_HEADER, -1, &encoding) == CURLHE_OK &&
        std::string_view(encoding->value) != "identity") {
        return std::nullopt;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // curl reports -1 when the response gave no length, for example a chunked body, so there is no
    // total to report.
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& r = *static_cast<Receiver*>(user);
    std::size_t n = size * count;
    // Compares against the room left instead of adding to the size, so nothing overflows;
    // body.size() never passes max_bytes, so the subtraction cannot wrap. With max_bytes 100 and
    // 90 bytes held, a 20-byte chunk is refused. A max_bytes of 0 means no bound.
    if (r.request.max_bytes != 0 && n > r.request.max_bytes - r.body.size()) {
        // A short count makes curl abort the transfer: nothing more is read from the server.
        r.too_large = true;
        return 0;
    }
    r.body.append(data, n);
    if (r.request.on_body) r.request.on_body(n, announced_length(r.curl));
    return n;
}

class CurlClient final : public HttpClient {
public:
    Result<HttpResponse> send(const HttpRequest& request) const override {
        static std::once_flag init;
        // call_once keeps curl_global_init to a single run even when several threads send their
        // first request at once.
        std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

        // A handle per request: nothing (connections, cookies, credentials) outlives the call.
        CURL* curl = curl_easy_init();
        if (curl == nullptr) return fail("could not create an HTTP client");
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
        // An empty Expect stops curl from waiting for "100 Continue" on larger bodies.
        headers = curl_slist_append(headers, "Expect:");

        Receiver receiver{request, curl, {}};
        char error_buffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        if (request.max_redirects > 0) {
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        } else {
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        }
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Keeps curl from using signals for its time-outs, which a multithreaded process cannot
        // rely on.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
        if (request.connect_timeout) {
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
        }
        // An announced length above the bound is refused before any of the body is read.
        if (request.max_bytes != 0) {
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
        // An empty string asks for every encoding curl can decode, so the body arrives decoded;
        // this is why announced_length gives no total for a compressed response.
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        if (request.body) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        }
        // A POST without a body is still sent as a POST, with an explicit length of 0. GET needs
        // no setting, and a POST with a body is already a POST through POSTFIELDS; any other
        // method is sent by name.
        if (request.method == "POST" && !request.body) {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
        } else if (request.method != "GET" && request.method != "POST") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }

        CURLcode code = curl_easy_perform(curl);
        long status = 0;
        // The status must be read before curl_easy_cleanup, after which the handle is gone; it
        // stays 0 when no response arrived.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        // Checked before the general error: when receive stops the transfer, curl reports a write
        // error, and the caller should see the size bound instead. curl's own refusal of a
        // too-large announced length gives the same message.
        if (receiver.too_large || code == CURLE_FILESIZE_EXCEEDED) return fail(too_large_error(request.max_bytes));
        if (code != CURLE_OK) {
            // curl's detailed message for this transfer is preferred when it wrote one; otherwise
            // the generic text for the code is used.
            std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
            return fail(std::move(text));
        }
        // Any status, including 4xx and 5xx, counts as a response; only transport failures become
        // errors.
        return HttpResponse{static_cast<int>(status), std::move(receiver.body)};
    }
};

}  // namespace

const HttpClient& system_http_client() {
    static const CurlClient client;
    return client;
}

}  // namespace pocavel::platform
