#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "places/places.hpp"

// Where pictures and films of the window go, and what they are called.
namespace pocavel::demo {

// A window size in logical points.
struct PresetSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct Preset {
    std::string_view label;           // in the file name
    std::optional<PresetSize> size;   // none for "current": the window keeps its size
};

// The preset a screenshot request names, compared exactly; anything else is "custom" (1200 × 675).
Preset preset_for(std::string_view name);

// Local time as "%Y%m%d-%H%M%S".
std::string timestamp(std::time_t t);

std::string screenshot_name(std::string_view label, std::time_t t);  // pocavel-LABEL-TIMESTAMP.png
std::string recording_name(std::time_t t);                           // pocavel-recording-TIMESTAMP.mov

// The user's Desktop folder (XDG_DESKTOP_DIR of user-dirs.dirs, as `xdg-user-dir DESKTOP` reports
// it, else HOME/Desktop) + "/PocaVel-Marketing", for the call's folders. Fails only without a
// usable HOME, with its error.
Result<std::string> output_folder(const places::Homes& homes);

// The output folder, created with every missing parent. Fails without HOME ("environment variable
// not found") or with "ディレクトリ作成失敗: " and the system's reason.
Result<std::string> make_output_folder(const places::Homes& homes);

}  // namespace pocavel::demo
