#pragma once

#include <memory>
#include <string>

#include "core/result.hpp"

// What the capture tools need of the desktop: the main window's id on the window system, its size
// and area, resizing it, and the pointer. On Linux this is X11 (a GTK window on Wayland alone
// cannot be captured by another program, so every operation fails there with kCaptureNeedsX11).
// Every function may be called from any thread; window operations are carried out on the main loop.
namespace pocavel::platform {

// Without a window (browser mode, the command line) nothing can be captured.
inline constexpr const char* kCaptureNeedsWindow = "capture works only in the desktop window";
inline constexpr const char* kCaptureNeedsX11 =
    "capture needs an X11 display (DISPLAY): a Wayland-only session cannot be captured";

struct Size {
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

// An area of the screen in physical pixels, relative to the top-left corner of the root window.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class CaptureWindow {
public:
    virtual ~CaptureWindow() = default;
    // The window's id on the window system (the X11 window id); 0 when it has none yet.
    virtual Result<unsigned long> window_id() const = 0;
    // The outer size (frame included where the window has one) in physical pixels.
    virtual Result<Size> outer_size() const = 0;
    // Sets the size of the window's content in logical points (physical pixels divided by the
    // display's scale).
    virtual Result<void> resize_points(Size size) const = 0;
    // Sets the outer size in physical pixels, as outer_size reported it.
    virtual Result<void> resize_pixels(Size size) const = 0;
    // The window's content on the screen, in physical pixels.
    virtual Result<Area> area() const = 0;
    // The display's name as X11 programs take it (":0", "host:1.0").
    virtual Result<std::string> display_name() const = 0;
    virtual Result<Point> pointer() const = 0;
    virtual Result<void> move_pointer(Point to) const = 0;
};

// The capture face of the window whose native handle a call context carries (null without a
// window: every operation then fails with kCaptureNeedsWindow). A window closed meanwhile fails
// the same way.
std::unique_ptr<CaptureWindow> capture_window(void* native_window);

}  // namespace pocavel::platform
