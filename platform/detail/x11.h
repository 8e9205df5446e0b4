// Shared inner workings of the layer (not for the system's code).
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/types.h"

namespace plat::detail {

Display* display();  // the open display (startup() opened it)
int screen();

// The visual every window of the program is made with: the GLX visual
// (double-buffered RGBA with a depth buffer) when the display has GLX, else
// the default visual. glx_visual() is null without GLX.
Visual* window_visual();
int window_depth();
Colormap window_colormap();
XVisualInfo* glx_visual();

// Chooses the GLX visual for the display; null when there is no GLX or no
// matching visual. Called once by startup().
XVisualInfo* choose_glx_visual(Display* dpy, int screen);

// Traps X errors raised by the requests made while it lives. failed() syncs
// and tells whether any of them failed. Nests.
class XErrorTrap {
public:
    XErrorTrap();
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    bool failed();
    int error_code();

private:
    unsigned long first_serial_;
    int saved_depth_;
};

// The X window behind a device context (HDC values are window ids).
inline Window window_of_dc(HDC hdc) { return static_cast<Window>(static_cast<std::uint32_t>(hdc)); }
inline HWND to_hwnd(Window w) { return static_cast<HWND>(static_cast<std::uint32_t>(w)); }
inline Window to_window(HWND h) { return static_cast<Window>(static_cast<std::uint32_t>(h)); }

// Counted by SwapBuffers.
void count_presented_frame();

}  // namespace plat::detail
