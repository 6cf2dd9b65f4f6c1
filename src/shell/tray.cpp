/*
 * Decodes the tray picture into 8-bit RGBA with libpng's simplified API and supplies the tray's
 * fixed menu.
 */
#include "shell/tray.hpp"

#include <png.h>

#include <cstring>

namespace pocavel::shell {

Result<RgbaImage> decode_png(std::span<const unsigned char> png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return fail(std::string("tray picture: ") + image.message);
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // The format must be set first, because PNG_IMAGE_SIZE depends on it: at 4 bytes per pixel, a
    // 16×16 picture needs 1024 bytes.
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        // The message is copied before png_image_free releases the decoder.
        std::string why = image.message;
        png_image_free(&image);
        return fail("tray picture: " + why);
    }
    if (out.width <= 0 || out.height <= 0) return fail("tray picture: empty image");
    return out;
}

std::vector<TrayMenuItem> tray_menu() { return {{"show", "Pocavel を開く"}, {"", ""}, {"quit", "終了"}}; }

}  // namespace pocavel::shell
