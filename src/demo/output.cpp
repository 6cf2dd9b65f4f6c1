/*
 * Maps a screenshot request's preset name to a file label and window size, builds timestamped
 * names for pictures and films, and works out the marketing folder under the user's Desktop.
 * make_output_folder builds on output_folder and adds creating the directory tree.
 */
#include "demo/output.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "core/text.hpp"
#include "places/places.hpp"

namespace pocavel::demo {

namespace {

struct PresetRow {
    std::string_view name;
    PresetSize size;
};

constexpr std::array<PresetRow, 6> kPresets{{
    {"ogp", {1200, 630}},
    {"x-card", {1200, 675}},
    {"x-post", {1080, 1080}},
    {"x-post-45", {1080, 1350}},
    {"story", {1080, 1920}},
    {"app-store", {1280, 800}},
}};

constexpr PresetSize kCustomSize{1200, 675};

}  // namespace

Preset preset_for(std::string_view name) {
    // The size is left empty here, so the caller keeps the window at whatever size it already has.
    if (name == "current") return {"current", std::nullopt};
    for (const auto& row : kPresets) {
        if (row.name == name) return {row.name, row.size};
    }
    // Any name not in the table falls back to 1200 × 675 under the label "custom". For example,
    // "x-card-2" yields "custom" and not "x-card", because names compare exactly.
    return {"custom", kCustomSize};
}

std::string timestamp(std::time_t t) { return text::local_time(t, "%Y%m%d-%H%M%S"); }

std::string screenshot_name(std::string_view label, std::time_t t) {
    return "pocavel-" + std::string(label) + "-" + timestamp(t) + ".png";
}

std::string recording_name(std::time_t t) { return "pocavel-recording-" + timestamp(t) + ".mov"; }

Result<std::string> output_folder(const places::Homes& homes) {
    const auto& home = homes.home;
    if (!home) return fail(home.error());
    // When user_dir yields nothing, HOME "/home/a" gives "/home/a/Desktop", and the result is
    // "/home/a/Desktop/PocaVel-Marketing".
    std::string desktop = places::user_dir("DESKTOP", homes).value_or(*home + "/Desktop");
    return desktop + "/PocaVel-Marketing";
}

Result<std::string> make_output_folder(const places::Homes& homes) {
    auto folder = output_folder(homes);
    if (!folder) return folder;
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing. A folder that
    // already exists leaves ec clear.
    std::filesystem::create_directories(*folder, ec);
    if (ec) return fail("ディレクトリ作成失敗: " + ec.message());
    return folder;
}

}  // namespace pocavel::demo
