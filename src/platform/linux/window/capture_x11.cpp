// The capture face of the GTK window on X11: GTK sizes the window, Xlib reads its area and moves
// the pointer, both on the main loop's thread through GDK's own connection to the X server.
#include <algorithm>
#include <functional>
#include <future>
#include <memory>

#include "platform/linux/window/desktop.hpp"

// Last: Xlib defines macros (None, Status, Bool) that clash with ordinary names.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

namespace pocavel::platform::desktop {

namespace {

// Runs `fn` on the main loop and waits for its answer (at once when called there).
template <class T>
Result<T> on_main(std::function<Result<T>()> fn) {
    auto answer = std::make_shared<std::promise<Result<T>>>();
    auto future = answer->get_future();
    post_to_main([answer, fn = std::move(fn)] { answer->set_value(fn()); });
    return future.get();
}

struct X11Window {
    GtkWindow* gtk = nullptr;
    GdkWindow* gdk = nullptr;
    Display* display = nullptr;
    ::Window xid = 0;
    int scale = 1;
};

class X11Capture final : public CaptureWindow {
public:
    explicit X11Capture(void* widget) : widget_(widget) {}

    Result<unsigned long> window_id() const override {
        return with_window<unsigned long>([](const X11Window& w) -> Result<unsigned long> { return w.xid; });
    }

    Result<Size> outer_size() const override {
        return with_window<Size>([](const X11Window& w) -> Result<Size> {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(w.gdk, &frame);
            return Size{frame.width * w.scale, frame.height * w.scale};
        });
    }

    Result<void> resize_points(Size size) const override {
        return with_window<void>([size](const X11Window& w) -> Result<void> {
            if (size.width < 1 || size.height < 1) return fail("invalid size");
            gtk_window_resize(w.gtk, size.width, size.height);
            return {};
        });
    }

    Result<void> resize_pixels(Size size) const override {
        return with_window<void>([size](const X11Window& w) -> Result<void> {
            // gtk_window_resize sets the content's size in logical pixels; the frame, if any, stays.
            // Frame and content are both what the X server last reported, so they agree even while
            // an earlier resize is still on its way.
            GdkRectangle frame{};
            gdk_window_get_frame_extents(w.gdk, &frame);
            int width = size.width / w.scale - (frame.width - gdk_window_get_width(w.gdk));
            int height = size.height / w.scale - (frame.height - gdk_window_get_height(w.gdk));
            if (width < 1 || height < 1) return fail("invalid size");
            gtk_window_resize(w.gtk, width, height);
            return {};
        });
    }

    Result<Area> area() const override {
        return with_window<Area>([](const X11Window& w) -> Result<Area> {
            GdkDisplay* gdk_display = gdk_window_get_display(w.gdk);
            gdk_x11_display_error_trap_push(gdk_display);
            XWindowAttributes attributes{};
            Status got = XGetWindowAttributes(w.display, w.xid, &attributes);
            int x = 0;
            int y = 0;
            ::Window child = 0;
            Bool translated = got != 0 ? XTranslateCoordinates(w.display, w.xid, attributes.root, 0, 0, &x, &y, &child)
                                       : False;
            int error = gdk_x11_display_error_trap_pop(gdk_display);
            if (got == 0 || translated == False || error != 0) return fail("cannot read the window's area");
            return Area{x, y, attributes.width, attributes.height};
        });
    }

    Result<std::string> display_name() const override {
        return with_window<std::string>([](const X11Window& w) -> Result<std::string> {
            const char* name = DisplayString(w.display);
            if (name == nullptr || *name == '\0') return fail("the display has no name");
            return std::string(name);
        });
    }

    Result<Point> pointer() const override {
        return with_window<Point>([](const X11Window& w) -> Result<Point> {
            ::Window root = DefaultRootWindow(w.display);
            ::Window root_back = 0;
            ::Window child = 0;
            int root_x = 0;
            int root_y = 0;
            int window_x = 0;
            int window_y = 0;
            unsigned int mask = 0;
            // False: the pointer is on another screen; its position is still the one reported.
            XQueryPointer(w.display, root, &root_back, &child, &root_x, &root_y, &window_x, &window_y, &mask);
            return Point{root_x, root_y};
        });
    }

    Result<void> move_pointer(Point to) const override {
        return with_window<void>([to](const X11Window& w) -> Result<void> {
            XWarpPointer(w.display, None, DefaultRootWindow(w.display), 0, 0, 0, 0, to.x, to.y);
            XFlush(w.display);
            return {};
        });
    }

private:
    // Runs `fn` on the main loop with the window's X11 side, or fails without a window, after the
    // window has gone, or when the display is not an X11 one.
    template <class T>
    Result<T> with_window(std::function<Result<T>(const X11Window&)> fn) const {
        if (widget_ == nullptr) return fail(kCaptureNeedsWindow);
        return on_main<T>([widget = widget_, fn = std::move(fn)]() -> Result<T> {
            // The handle came with the call; the window may have been closed since.
            if (native_window() != widget) return fail(kCaptureNeedsWindow);
            GtkWidget* toplevel = static_cast<GtkWidget*>(widget);
            if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(toplevel))) return fail(kCaptureNeedsX11);
            X11Window w;
            w.gtk = GTK_WINDOW(toplevel);
            w.gdk = gtk_widget_get_window(toplevel);
            if (w.gdk == nullptr) return fail("the window is not on screen yet");
            w.display = GDK_WINDOW_XDISPLAY(w.gdk);
            w.xid = GDK_WINDOW_XID(w.gdk);
            w.scale = std::max(1, gdk_window_get_scale_factor(w.gdk));
            return fn(w);
        });
    }

    void* widget_;
};

}  // namespace

std::unique_ptr<CaptureWindow> capture_window(void* native_window) {
    return std::make_unique<X11Capture>(native_window);
}

}  // namespace pocavel::platform::desktop
