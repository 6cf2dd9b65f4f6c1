/*
 * Serves the page's files from a table of Brotli-compressed entries compiled into the program. A
 * request path is first reduced to a table key by dropping any query or fragment and mapping "" or
 * "/" to "/index.html". That key must match an entry's path exactly. The entry is then
 * decompressed into a buffer of its recorded original size. Only after a successful decode is the
 * content type chosen from the key's extension, so a miss or a bad entry gives no answer at all.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace pocavel::shell {

std::string content_type_for(std::string_view path) {
    // A linear search is fine for this few entries; the array size must equal the number of rows
    // listed.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    }};
    // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension and
    // falls to the byte type.
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext(name.substr(dot));
        // Lowercased so "/assets/Logo.PNG" yields ".png" and matches "image/png".
        std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [e, type] : kTypes) {
            if (e == ext) return std::string(type);
        }
    }
    return "application/octet-stream";
}

std::string normalize_asset_path(std::string_view request_path) {
    // The path is cut at the first '?' or '#', so "/app.js?v=2#top" becomes "/app.js".
    std::string_view p = request_path.substr(0, request_path.find_first_of("?#"));
    if (p.empty() || p == "/") return "/index.html";
    if (!p.starts_with('/')) return "/" + std::string(p);
    return std::string(p);
}

std::optional<ServedAsset> serve_asset(std::string_view request_path, std::span<const EmbeddedAsset> table) {
    std::string key = normalize_asset_path(request_path);
    auto it = std::ranges::find_if(table, [&](const EmbeddedAsset& a) { return key == a.path; });
    if (it == table.end()) return std::nullopt;
    ServedAsset out;
    // The buffer is sized to the recorded original size, and that size is passed as the decoder's
    // limit.
    out.body.resize(it->original_size);
    std::size_t decoded = out.body.size();
    auto rc = BrotliDecoderDecompress(it->size, it->data, &decoded, reinterpret_cast<uint8_t*>(out.body.data()));
    // The decoder writes back how many bytes it produced, so an entry that decodes shorter than
    // recorded is rejected as well.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->original_size) return std::nullopt;
    // The type comes from the normalized key, so a request for "/" is typed as HTML.
    out.content_type = content_type_for(key);
    return out;
}

}  // namespace pocavel::shell
