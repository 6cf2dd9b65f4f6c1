#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pocavel::shell {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // width * height * 4 bytes, rows top to bottom
};

// Decodes a PNG; the error is the decoder's message.
Result<RgbaImage> decode_png(std::span<const unsigned char> png);

struct TrayMenuItem {
    std::string id;  // empty for a separator
    std::string text;
};

// The tray's fixed menu: `show` "Pocavel を開く", a separator, `quit` "終了".
std::vector<TrayMenuItem> tray_menu();

// Creates the tray icon with its menu (GTK must be initialised). `on_item` receives the id of
// the chosen item; `show` is also what activating the icon does, where the desktop offers it.
// Lives until the process ends.
Result<void> create_tray(const RgbaImage& image, const std::string& tooltip,
                         std::function<void(std::string_view id)> on_item);

// For the start-up self-check: whether the tray exists, its title and its menu texts.
struct TrayState {
    bool exists = false;
    std::string title;
    std::vector<std::string> items;
    std::string icon_file;
};
TrayState tray_state();

// For the self-check: activates the menu item with this id as a click on it would.
void activate_tray_item(std::string_view id);

}  // namespace pocavel::shell
