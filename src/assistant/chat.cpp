/*
 * Sends a chat history to a language model and returns its reply. The request goes either through
 * the account's service proxy with a valid access token, or to a user-configured URL with its own
 * key. ask_llm checks a local URL with local_url_problem, builds the request with
 * local_chat_endpoint and chat_request_body, then checks the response's shape field by field
 * before taking the first choice's content. Every string that may reach the user or standard error
 * passes through hide, which uses unescape_once's byte-to-offset table to find the bearer token
 * under up to three layers of JSON or percent escaping.
 */
#include "assistant/chat.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "account/account_state.hpp"
#include "assistant/persona.hpp"
#include "core/text.hpp"

namespace pocavel::assistant {

namespace {

// The first `count` Unicode characters of `s`.
std::string first_chars(std::string_view s, std::size_t count) {
    // Steps forward by the length the lead byte announces: below 0x80 one byte, below 0xE0 two,
    // below 0xF0 three, otherwise four. The cut is clamped to the text's end. For "aé" with a
    // count of 1, i stops at 1 and "a" is returned.
    std::size_t i = 0;
    for (std::size_t seen = 0; i < s.size() && seen < count; ++seen) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        i = std::min(s.size(), i + len);
    }
    return std::string(s.substr(0, i));
}

// A text with one layer of escaping undone, each byte with the offset in the original text of the
// stretch it was read from. The stretches tile the original in order, so a stretch ends where the
// next offset begins; a character read from one escape gives all its bytes the same offset.
struct Unescaped {
    std::string bytes;
    std::vector<std::uint32_t> from;  // empty: the original itself, byte i from offset i
    // With `from` empty, the text is its own original, so each offset is simply the byte index;
    // the first layer therefore needs no table.
    std::uint32_t offset(std::size_t i) const { return from.empty() ? static_cast<std::uint32_t>(i) : from[i]; }
};

// The value of the four hexadecimal digits at `at`, or -1.
long hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return -1;
    long value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        int digit = text::hex_digit(s[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Encodes a code point in one to four bytes, chosen by its range. For U+00E9 (233): 0xC0|3 gives
// 0xC3, and 0x80|41 gives 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Undoes JSON escapes (\/, \", \\, \n, \uXXXX and surrogate pairs) and percent-encoding alike,
// leniently: an unknown escape reads as its character, anything malformed as itself.
Unescaped unescape_once(const Unescaped& in) {
    const std::string_view s = in.bytes;
    Unescaped out;
    out.bytes.reserve(s.size());
    out.from.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t used = 1;
        // A `%` followed by two hex digits becomes that byte, so %2F gives `/`, and three
        // characters are consumed.
        if (s[i] == '%' && i + 2 < s.size() && text::hex_digit(s[i + 1]) >= 0 && text::hex_digit(s[i + 2]) >= 0) {
            out.bytes += static_cast<char>(text::hex_digit(s[i + 1]) * 16 + text::hex_digit(s[i + 2]));
            used = 3;
        } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'u' && hex4(s, i + 2) >= 0) {
            long unit = hex4(s, i + 2);
            long low = unit >= 0xD800 && unit < 0xDC00 && i + 8 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u'
                           ? hex4(s, i + 8)
                           : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out.bytes, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                           (static_cast<std::uint32_t>(low) - 0xDC00));
                used = 12;
            } else if (unit < 0xD800 || unit > 0xDFFF) {
                append_utf8(out.bytes, static_cast<std::uint32_t>(unit));
                used = 6;
            } else {
                out.bytes += s[i];  // a lone surrogate stands for nothing: left as written
            }
        } else if (s[i] == '\\' && i + 1 < s.size()) {
            switch (s[i + 1]) {
                case 'b': out.bytes += '\b'; break;
                case 'f': out.bytes += '\f'; break;
                case 'n': out.bytes += '\n'; break;
                case 'r': out.bytes += '\r'; break;
                case 't': out.bytes += '\t'; break;
                // An unknown escape gives just its character, so \/ becomes / and a doubled
                // backslash becomes a single one.
                default: out.bytes += s[i + 1]; break;
            }
            used = 2;
        } else {
            out.bytes += s[i];
        }
        // Every byte appended in this step gets the original offset of the step's first byte,
        // which lets hide map a match found in a decoded layer back onto the raw text.
        out.from.resize(out.bytes.size(), in.offset(i));
        i += used;
    }
    return out;
}

// `text` with every stretch that reads as `secret` replaced, for anything shown or written to
// standard error: a server that echoes the key back must not get it printed, whether it wrote it
// raw, JSON-escaped ("sk-A\/B9", "\u0073k-A/B9"), percent-encoded ("sk-A%2FB9"), in any mix, or
// quoted in a JSON text inside another ("sk-A\\\/B9"). The text is searched as written and with
// up to three layers of escaping undone; hiding a little too much is harmless.
std::string hide(std::string_view text, std::string_view secret) {
    // Answers are bounded far below what the offsets can address.
    if (secret.empty() || text.size() > UINT32_MAX) return std::string(text);
    // Holds half-open ranges [begin, end) of offsets in the original text.
    std::vector<std::pair<std::size_t, std::size_t>> found;
    Unescaped layer{std::string(text), {}};
    for (int depth = 0;; ++depth) {
        const std::string& bytes = layer.bytes;
        for (std::size_t at = bytes.find(secret); at != std::string::npos; at = bytes.find(secret, at + 1)) {
            std::size_t last = at + secret.size() - 1;
            // The match ends where the stretch of its last byte does.
            std::size_t next = last + 1;
            while (next < bytes.size() && layer.offset(next) == layer.offset(last)) ++next;
            // The range ends at the offset of the first byte from a later stretch, or at the
            // text's end. For the raw text "ab%2Fcd" and the secret "b/c": layer 1 is "ab/cd" with
            // offsets 0, 1, 2, 5, 6. The match covers decoded bytes 1 to 3, and the next byte `d`
            // has offset 6, so [1, 6), "b%2Fc", is hidden.
            found.emplace_back(layer.offset(at), next < bytes.size() ? layer.offset(next) : text.size());
        }
        // Stops after three unescaping passes (four searches in all), or as soon as a layer has no
        // backslash or percent sign, since unescape_once would leave such a layer unchanged.
        if (depth == 3 || bytes.find_first_of("\\%") == std::string::npos) break;
        layer = unescape_once(layer);
    }
    // Sorted by start, a range that begins inside one already replaced only moves `copied`
    // forward, so overlapping matches give a single [redacted]. A range wholly inside one already
    // covered is skipped.
    std::sort(found.begin(), found.end());
    std::string out;
    std::size_t copied = 0;
    for (auto [begin, end] : found) {
        if (end <= copied) continue;
        if (begin >= copied) {
            out.append(text.substr(copied, begin - copied));
            out += "[redacted]";
        }
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

// The whole line is built first so that it reaches standard error in one fputs call.
void diagnostic(const std::string& line) {
    std::string out = "[Pocavel] " + line + "\n";
    std::fputs(out.c_str(), stderr);
}

// Lower-cased host of an http(s) URL, brackets of an IPv6 literal removed; "" when there is none.
std::string host_of(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    std::string_view rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host;
    if (rest.starts_with('[')) {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return {};
        host = rest.substr(1, close - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    std::string out(host);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 as four decimal parts.
    if (!host.starts_with("127.")) return false;
    int parts = 0;
    std::size_t i = 0;
    // The loop ends once a part has no dot after it. Using `i <= size` lets a trailing empty part
    // be seen, and then refused.
    while (i <= host.size()) {
        auto dot = host.find('.', i);
        std::string_view part = std::string_view(host).substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        unsigned long long v = 0;
        if (part.empty() || part.size() > 3 || !text::parse_u64(part, v) || part.front() == '+' || v > 255) return false;
        ++parts;
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    return parts == 4;
}

}  // namespace

// Any entry that is not an object with a string role and a string text fails the whole history,
// naming the entry's index. Roles are kept as given here and filtered later in chat_request_body.
Result<std::vector<ChatTurn>> turns_from_json(const Json& history) {
    if (!history.is_array()) return fail("invalid args `history` for command `ask_llm`: expected an array of turns");
    std::vector<ChatTurn> turns;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const Json& t = history[i];
        auto role = t.is_object() ? t.find("role") : Json::const_iterator{};
        auto text = t.is_object() ? t.find("text") : Json::const_iterator{};
        if (!t.is_object() || role == t.end() || text == t.end() || !role->is_string() || !text->is_string()) {
            return fail("invalid args `history` for command `ask_llm`: entry " + std::to_string(i) +
                        " is not {role: string, text: string}");
        }
        turns.push_back({role->get<std::string>(), text->get<std::string>()});
    }
    return turns;
}

Json chat_backend(const ChatConfig& chat) {
    // An empty local URL means the account's service and its fixed model; otherwise the configured
    // model is reported.
    if (chat.local_url.empty()) return Json{{"kind", "service"}, {"model", kServiceModel}};
    return Json{{"kind", "local"}, {"model", chat.model}};
}

std::optional<std::string> local_url_problem(const std::string& url) {
    std::string lowered = url;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string host = host_of(url);
    if (lowered.starts_with("https://") && !host.empty()) return std::nullopt;
    if (lowered.starts_with("http://") && is_loopback_host(host)) return std::nullopt;
    return "POCAVEL_CHAT_URL must be an https:// URL, or http:// to this machine (localhost, 127.0.0.1 or [::1])";
}

std::string local_chat_endpoint(const std::string& url) {
    std::string_view path = url;
    if (path.find_first_of("?#") != std::string_view::npos) return url;
    while (path.ends_with('/')) path.remove_suffix(1);
    if (!path.ends_with("/v1")) return url;
    return std::string(path) + "/chat/completions";
}

// The system text always comes first. Then up to kHistoryLimit turns follow in history order:
// "user" stays user, "model" becomes assistant, and any other role is dropped without counting
// toward the limit. The limit keeps the earliest turns, not the latest.
Json chat_request_body(const std::string& model, const std::string& system, const std::vector<ChatTurn>& history) {
    Json messages = Json::array();
    messages.push_back(Json{{"role", "system"}, {"content", system}});
    std::size_t added = 0;
    for (const ChatTurn& turn : history) {
        if (added == kHistoryLimit) break;
        const char* role = turn.role == "user" ? "user" : turn.role == "model" ? "assistant" : nullptr;
        if (role == nullptr) continue;
        messages.push_back(Json{{"role", role}, {"content", turn.text}});
        ++added;
    }
    Json body = Json::object();
    body["model"] = model;
    body["messages"] = std::move(messages);
    body["temperature"] = 0.7;
    body["max_tokens"] = 1024;
    return body;
}

Result<std::string> ask_llm(const account::ServiceConfig& service, const ChatConfig& chat,
                            const places::Call& call, const std::vector<ChatTurn>& history,
                            const std::string& tone, const std::optional<std::string>& lang) {
    platform::HttpRequest request;
    request.method = "POST";
    request.timeout = chat.timeout;
    std::string model = kServiceModel;
    std::string bearer;
    // Without a local URL, a valid access token from the account is required (AUTH_REQUIRED
    // otherwise) and the request goes to the service's chat proxy. With one, the URL must pass
    // local_url_problem, and the configured key, possibly empty, becomes the bearer.
    if (chat.local_url.empty()) {
        auto token = account::get_valid_access_token(service, call);
        if (!token) return fail("AUTH_REQUIRED");
        bearer = std::move(*token);
        request.url = service.base_url + "/functions/v1/chat-proxy";
    } else {
        if (auto problem = local_url_problem(chat.local_url)) return fail(*problem);
        bearer = chat.key;
        model = chat.model;
        request.url = local_chat_endpoint(chat.local_url);
    }
    // No Authorization header is sent when the local key is empty.
    if (!bearer.empty()) request.headers.emplace_back("Authorization", "Bearer " + bearer);
    request.headers.emplace_back("Content-Type", "application/json");
    // The mascot speaks of the computer the call's home layout belongs to.
    std::string system = system_text(lang.value_or("ja"), tone, home_for_layout(call.layout().name));
    request.body = dump_compact(chat_request_body(model, system, history));
    request.max_bytes = kMaxAnswerBytes;

    auto response = call.services->http->send(request);
    // The HTTP layer stops at kMaxAnswerBytes, and that one failure is recognised by comparing the
    // error with too_large_error's text.
    if (!response && response.error() == platform::too_large_error(kMaxAnswerBytes)) {
        return fail("Failed to read response: the answer is larger than 4 MiB");
    }
    // The transport error text is hidden like every other string that is shown.
    if (!response) return fail("API request failed: " + hide(response.error(), bearer));
    int status = response->status;
    // 429 and 401 become fixed codes before the body is looked at.
    if (status == 429) return fail("RATE_LIMITED");
    if (status == 401) return fail("AUTH_EXPIRED");
    // Invalid UTF-8 in the body is replaced rather than refused, so the body can always be
    // printed.
    const std::string raw = text::lossy_utf8(response->body);
    // What may be printed of the body: the key hidden in whatever escaping the server chose.
    const std::string body = hide(raw, bearer);
    // Any other status outside 200 to 299 logs at most 200 characters of the hidden body and fails
    // with API_ERROR_ followed by the status, for example API_ERROR_500.
    if (status < 200 || status > 299) {
        diagnostic("Edge function HTTP " + std::to_string(status) + ": " + first_chars(body, 200));
        return fail("API_ERROR_" + std::to_string(status));
    }

    // Parsed from the body as sent, so that the strings below are hidden once decoded.
    auto parsed = parse_json(raw);
    // Holds the first shape error found; once it is set, later checks are skipped.
    std::string problem;
    if (!parsed) {
        problem = parsed.error();
    } else if (!parsed->is_object()) {
        problem = "invalid type: expected a response object";
    }
    const Json* choices = nullptr;
    const Json* error = nullptr;
    if (problem.empty()) {
        // A non-null `error` is noted, and one that is not a string is a shape problem. `choices`
        // is only examined when no problem has been found so far.
        if (auto it = parsed->find("error"); it != parsed->end() && !it->is_null()) {
            if (!it->is_string()) problem = "invalid type for `error`: expected a string";
            error = &*it;
        }
        if (auto it = parsed->find("choices"); problem.empty() && it != parsed->end() && !it->is_null()) {
            choices = &*it;
            if (!it->is_array()) problem = "invalid type for `choices`: expected an array";
            // Each choice must be an object whose message is an object holding a string role and a
            // string content. The loop stops at the first violation and names its index, as in
            // "missing field `message` in choices[2]".
            for (std::size_t i = 0; problem.empty() && i < it->size(); ++i) {
                const Json& choice = (*it)[i];
                std::string at = "choices[" + std::to_string(i) + "]";
                auto message = choice.is_object() ? choice.find("message") : Json::const_iterator{};
                if (!choice.is_object() || message == choice.end()) {
                    problem = "missing field `message` in " + at;
                } else if (!message->is_object()) {
                    problem = "invalid type for `message` in " + at + ": expected an object";
                } else {
                    for (const char* key : {"role", "content"}) {
                        auto field = message->find(key);
                        if (field == message->end()) {
                            problem = std::string("missing field `") + key + "` in " + at + ".message";
                            break;
                        }
                        if (!field->is_string()) {
                            problem = std::string("invalid type for `") + key + "` in " + at + ".message: expected a string";
                            break;
                        }
                    }
                }
            }
        }
    }
    if (!problem.empty()) {
        // The problem text is hidden before it is logged and returned, like every string taken
        // from the response.
        problem = hide(problem, bearer);
        diagnostic("Parse error: " + problem + " / body: " + first_chars(body, 200));
        return fail("Failed to parse response: " + problem);
    }
    // An error reported by the server wins over any choices and becomes the failure text itself.
    if (error != nullptr) {
        std::string text = hide(error->get<std::string>(), bearer);
        diagnostic("Edge function error: " + text);
        return fail(text);
    }
    // Only the first choice's content is returned. Missing or empty choices log up to 300
    // characters of the body and fall back to kFallbackReply instead of failing.
    if (choices != nullptr && !choices->empty()) return hide((*choices)[0]["message"]["content"].get<std::string>(), bearer);
    diagnostic("Empty choices in response: " + first_chars(body, 300));
    return std::string(kFallbackReply);
}

}  // namespace pocavel::assistant
