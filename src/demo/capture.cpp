#include "demo/capture.hpp"

#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "demo/output.hpp"

namespace pocavel::demo {

namespace {

// The running recorder's process, if any. Start holds the lock from its check until the new id is
// stored, so two starts cannot both begin a recording; it lives only in memory.
std::mutex recording_mutex;
std::optional<int> recording_pid;

bool is_capture_refusal(const std::string& error) {
    return error == platform::kCaptureNeedsWindow || error == platform::kCaptureNeedsX11;
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

void to_json(Json& j, const ScreenshotResult& r) {
    j = Json{{"path", r.path}, {"width", r.width}, {"height", r.height}};
}

Result<std::string> native_window_id(const platform::CaptureWindow& window) {
    auto id = window.window_id();
    if (!id) {
        if (is_capture_refusal(id.error())) return fail(id.error());
        return fail("NSWindow 取得失敗: " + id.error());
    }
    if (*id < 1) return fail("ウィンドウ番号が無効");
    return std::to_string(*id);
}

Result<ScreenshotResult> screenshot(const std::string& preset, const platform::CaptureWindow& window,
                                    const places::Call& call, Pauses pauses) {
    const platform::Services& os = *call.services;
    auto folder = make_output_folder(call.homes);
    if (!folder) return fail(folder.error());
    const Preset chosen = preset_for(preset);

    auto earlier = window.outer_size();
    if (!earlier) return fail(earlier.error());
    if (chosen.size) {
        auto resized = window.resize_points(
            {static_cast<int>(chosen.size->width), static_cast<int>(chosen.size->height)});
        if (!resized) return fail("リサイズ失敗: " + resized.error());
        std::this_thread::sleep_for(pauses.after_resize);
    }

    const std::string file = *folder + "/" + screenshot_name(chosen.label, os.clock->now());

    // A pointer that cannot be read is left where it is; there is nothing to put back then.
    auto pointer = window.pointer();
    if (pointer) {
        (void)window.move_pointer({0, 0});
        std::this_thread::sleep_for(pauses.after_pointer);
    }

    auto id = native_window_id(window);
    Result<process::Output> captured = fail(std::string());
    if (id) captured = os.processes->run("import", {"-silent", "-window", *id, file});

    // Everything changed above is put back on every path, failures included.
    if (pointer) (void)window.move_pointer(*pointer);
    Result<void> restored{};
    if (chosen.size) restored = window.resize_pixels(*earlier);

    if (!id) return fail(id.error());
    if (!captured) return fail("screencapture 失敗: " + captured.error());
    if (!captured->success()) return fail("screencapture がエラーを返したけん");
    if (!restored) return fail("サイズ復元失敗: " + restored.error());

    ScreenshotResult result{file, 0, 0};
    if (chosen.size) {
        result.width = chosen.size->width;
        result.height = chosen.size->height;
    } else {
        result.width = static_cast<std::uint32_t>(earlier->width);
        result.height = static_cast<std::uint32_t>(earlier->height);
    }
    return result;
}

Result<std::string> start_recording(const platform::CaptureWindow& window, const places::Call& call) {
    const platform::Services& os = *call.services;
    auto folder = make_output_folder(call.homes);
    if (!folder) return fail(folder.error());
    const std::string file = *folder + "/" + recording_name(os.clock->now());

    auto id = native_window_id(window);
    if (!id) return fail(id.error());
    auto area = window.area();
    if (!area) return fail(area.error());
    auto display = window.display_name();
    if (!display) return fail(display.error());

    std::lock_guard lock(recording_mutex);
    if (recording_pid) return fail("Recording is already active");
    // x11grab films a fixed area of the screen: the window's content where it is now. H.264 in
    // 4:2:0 needs even sides, so an odd side gets one blank line.
    auto pid = os.processes->start(
        "ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "30", "-video_size",
                   size_text(area->width, area->height), "-i",
                   *display + "+" + std::to_string(area->x) + "," + std::to_string(area->y), "-vf",
                   "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                   file});
    if (!pid) return fail("録画開始失敗: " + pid.error());
    recording_pid = *pid;
    return file;
}

Result<void> stop_recording(const platform::Services& os) {
    // The lock is held until the recorder has ended, so a new recording never overlaps the one
    // still finishing its file.
    std::lock_guard lock(recording_mutex);
    std::optional<int> pid = std::exchange(recording_pid, std::nullopt);
    if (!pid) return {};
    return os.processes->interrupt(*pid);
}

Result<void> open_output_folder(const places::Call& call) {
    auto folder = output_folder(call.homes);
    if (!folder) return fail(folder.error());
    (void)make_output_folder(call.homes);
    auto opened = call.services->opener->open_folder(*folder);
    if (!opened) return fail("フォルダを開けなかった: " + opened.error());
    return {};
}

}  // namespace pocavel::demo
