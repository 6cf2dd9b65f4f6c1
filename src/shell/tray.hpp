#pragma once

#include <span>
#include <vector>

#include "core/result.hpp"
#include "platform/window.hpp"

namespace pocavel::shell {

using RgbaImage = platform::RgbaImage;
using TrayMenuItem = platform::TrayItem;

// Decodes a PNG; the error is the decoder's message.
Result<RgbaImage> decode_png(std::span<const unsigned char> png);

// The tray's fixed menu: `show` "Pocavel を開く", a separator, `quit` "終了". `show` is also what
// activating the icon does, where the desktop offers it.
std::vector<TrayMenuItem> tray_menu();

}  // namespace pocavel::shell
