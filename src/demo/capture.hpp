#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "places/call.hpp"
#include "platform/capture.hpp"
#include "platform/services.hpp"

// Screenshots of the window at preset sizes and recordings of it, for marketing material. The
// capture program is ImageMagick's `import`, the recorder ffmpeg's `x11grab`, both started by name.
namespace pocavel::demo {

struct ScreenshotResult {
    std::string path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
void to_json(Json& j, const ScreenshotResult& r);

// Pauses that let the window system catch up: after a resize before the picture, and after the
// pointer has moved away.
struct Pauses {
    std::chrono::milliseconds after_resize{500};
    std::chrono::milliseconds after_pointer{50};
};

// The window's id as a decimal string, or why there is none: kCaptureNeedsWindow or
// kCaptureNeedsX11 as they are, "NSWindow 取得失敗: " + reason, or "ウィンドウ番号が無効".
Result<std::string> native_window_id(const platform::CaptureWindow& window);

// Resizes the window to the preset (unless "current"), moves the pointer out of the way, writes
// the window into the output folder as a PNG and puts pointer and size back, failures included.
Result<ScreenshotResult> screenshot(const std::string& preset, const platform::CaptureWindow& window,
                                    const places::Call& call, Pauses pauses = {});

// Starts filming the window's area into the output folder and answers the film's path. One
// recording at a time: a second start fails with "Recording is already active".
Result<std::string> start_recording(const platform::CaptureWindow& window, const places::Call& call);

// Interrupts the running recording and waits until its film is complete; nothing without one.
Result<void> stop_recording(const platform::Services& os = platform::system_services());

// Opens the output folder in the file manager, creating it first when it can.
Result<void> open_output_folder(const places::Call& call);

}  // namespace pocavel::demo
