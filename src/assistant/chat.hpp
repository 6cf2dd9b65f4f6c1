#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "account/service.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"

// Free questions to the language model, answered in the mascot's voice: through the maker's chat
// proxy with the signed-in user's token, or, when configured, through an OpenAI-compatible
// chat-completions server the user runs (no account needed).
namespace pocavel::assistant {

inline constexpr const char* kServiceModel = "deepseek-chat";
inline constexpr const char* kFallbackReply = "うまく答えられんかったばい…もう一回聞いてくれると？";
inline constexpr std::size_t kHistoryLimit = 20;
// The largest answer read; a longer one fails without being read further.
inline constexpr std::size_t kMaxAnswerBytes = 4u * 1024 * 1024;

struct ChatTurn {
    std::string role;  // "user" or "model"; others are not forwarded
    std::string text;
};
// The page's `history`: an array of {role, text} strings; the error says which entry is wrong.
Result<std::vector<ChatTurn>> turns_from_json(const Json& history);

// Where questions go. With `local_url` empty: the chat proxy of the service. Otherwise that
// endpoint, with `model` and, when not empty, `key` as the bearer key.
struct ChatConfig {
    std::string local_url;
    std::string model = kServiceModel;
    std::string key;
    std::chrono::milliseconds timeout{60000};
};

// {"kind": "service"|"local", "model": ...}
Json chat_backend(const ChatConfig& chat);

// The error when a local endpoint is not acceptable: http:// is allowed only for this machine
// (localhost, 127.0.0.0/8, ::1), anything else needs https://.
std::optional<std::string> local_url_problem(const std::string& url);

// Where a local chat request goes: the URL as set, or, for a base URL ending in /v1 (as OpenAI
// clients take it), its chat completions endpoint below it. A query or fragment is kept as given.
std::string local_chat_endpoint(const std::string& url);

// The request body: model, messages (system text, then at most 20 user/model turns in order),
// temperature 0.7, max_tokens 1024, in that key order.
Json chat_request_body(const std::string& model, const std::string& system, const std::vector<ChatTurn>& history);

// The reply text, or "AUTH_REQUIRED", "AUTH_EXPIRED", "RATE_LIMITED", "API_ERROR_<status>",
// "API request failed: ...", "Failed to read response: ..." (an answer above kMaxAnswerBytes),
// "Failed to parse response: ..." or the proxy's own `error` text. An answer without choices is the
// fallback reply. The bearer key or token never appears in what is returned or written to standard
// error, whether the server echoes it raw, JSON-escaped or percent-encoded.
Result<std::string> ask_llm(const account::ServiceConfig& service, const ChatConfig& chat,
                            const places::Call& call, const std::vector<ChatTurn>& history,
                            const std::string& tone, const std::optional<std::string>& lang);

}  // namespace pocavel::assistant
