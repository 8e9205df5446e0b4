// The visual every window is made with, so that a pixel format never needs
// a new window.
#include <GL/glx.h>

#include "platform/detail/x11.h"

namespace plat::detail {

XVisualInfo* choose_glx_visual(Display* dpy, int scr) {
    int error_base = 0, event_base = 0;
    if (!glXQueryExtension(dpy, &error_base, &event_base)) return nullptr;
    int attribs[] = {GLX_RGBA,       GLX_DOUBLEBUFFER, GLX_RED_SIZE,   8, GLX_GREEN_SIZE, 8,
                     GLX_BLUE_SIZE,  8,                GLX_DEPTH_SIZE, 24, None};
    XErrorTrap trap;
    XVisualInfo* vi = glXChooseVisual(dpy, scr, attribs);
    if (trap.failed()) {
        if (vi) XFree(vi);
        return nullptr;
    }
    return vi;
}

}  // namespace plat::detail
