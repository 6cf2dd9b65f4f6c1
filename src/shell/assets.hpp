#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pocavel::shell {

// One file of the built page, compressed with Brotli at build time.
struct EmbeddedAsset {
    const char* path;  // "/index.html", "/assets/index-XXXX.js", ...
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
};

// The table generated from the page's build output (or the fallback page when there is none).
std::span<const EmbeddedAsset> embedded_assets();

// The 32 x 32 tray picture, stored as a PNG apart from the page's files.
std::span<const unsigned char> tray_png();

struct ServedAsset {
    std::string body;
    std::string content_type;
};

// Content type by file extension; unknown extensions are served as bytes.
std::string content_type_for(std::string_view path);

// The request path without query or fragment; "/" and "" name the page document. Only exact
// table keys are served, so "..", encoded slashes and the like simply miss.
std::string normalize_asset_path(std::string_view request_path);

// Looks the path up and decompresses it; nothing when the path is not in the table or the entry
// does not decompress to its recorded size.
std::optional<ServedAsset> serve_asset(std::string_view request_path,
                                       std::span<const EmbeddedAsset> table = embedded_assets());

}  // namespace pocavel::shell
