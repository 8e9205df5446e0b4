// Pixel formats, rendering contexts and buffer swaps over GLX. The program
// has one pixel format: the GLX visual that every window is made with.
#include "platform/gdi.h"

// The toolkit's headers come before Xlib's, which defines None as a macro.
#include "platform/forms.h"

#include <GL/glx.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/app.h"
#include "platform/detail/core.h"

namespace plat {

namespace {

constexpr int kTheFormat = detail::kPixelFormatNumber;

// What the one format offers, read from the GLX visual once.
struct FormatInfo {
    bool valid = false;
    PIXELFORMATDESCRIPTOR pfd;
};

const FormatInfo& format_info() {
    static FormatInfo info;
    if (info.valid) return info;
    XVisualInfo* vi = started() ? detail::glx_visual() : nullptr;
    if (!vi) return info;  // no GLX (yet): ask again next time
    Display* dpy = detail::display();
    auto get = [&](int attribute) {
        int value = 0;
        if (glXGetConfig(dpy, vi, attribute, &value) != 0) value = 0;
        return static_cast<std::uint8_t>(value);
    };
    PIXELFORMATDESCRIPTOR& p = info.pfd;
    p.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    p.nVersion = 1;
    p.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if (get(GLX_DOUBLEBUFFER)) p.dwFlags |= PFD_DOUBLEBUFFER;
    p.iPixelType = PFD_TYPE_RGBA;
    p.cRedBits = get(GLX_RED_SIZE);
    p.cGreenBits = get(GLX_GREEN_SIZE);
    p.cBlueBits = get(GLX_BLUE_SIZE);
    p.cAlphaBits = get(GLX_ALPHA_SIZE);
    p.cRedShift = static_cast<std::uint8_t>(detail::mask_shift(vi->red_mask));
    p.cGreenShift = static_cast<std::uint8_t>(detail::mask_shift(vi->green_mask));
    p.cBlueShift = static_cast<std::uint8_t>(detail::mask_shift(vi->blue_mask));
    if (p.cAlphaBits) {
        // The alpha bits sit above the colour bits of the pixel.
        int top = std::max({p.cRedShift + p.cRedBits, p.cGreenShift + p.cGreenBits, p.cBlueShift + p.cBlueBits});
        p.cAlphaShift = static_cast<std::uint8_t>(top);
    }
    p.cColorBits = static_cast<std::uint8_t>(p.cRedBits + p.cGreenBits + p.cBlueBits);
    p.cAccumRedBits = get(GLX_ACCUM_RED_SIZE);
    p.cAccumGreenBits = get(GLX_ACCUM_GREEN_SIZE);
    p.cAccumBlueBits = get(GLX_ACCUM_BLUE_SIZE);
    p.cAccumAlphaBits = get(GLX_ACCUM_ALPHA_SIZE);
    p.cAccumBits = static_cast<std::uint8_t>(p.cAccumRedBits + p.cAccumGreenBits + p.cAccumBlueBits +
                                             p.cAccumAlphaBits);
    p.cDepthBits = get(GLX_DEPTH_SIZE);
    p.cStencilBits = get(GLX_STENCIL_SIZE);
    p.cAuxBuffers = get(GLX_AUX_BUFFERS);
    p.iLayerType = PFD_MAIN_PLANE;
    info.valid = true;
    return info;
}

Display* gl_display() {
    if (!started() || !detail::glx_visual()) return nullptr;
    return detail::display();
}

// A form or picture box window of this program that still exists. Every one
// is made with the GL visual when the display has GLX. No X round trip: the
// toolkit calls GetPixelFormat on every paint.
detail::WindowRec* gl_window(HDC hdc) {
    detail::WindowRec* rec = detail::find_rec(hdc);
    if (!rec || rec->gone || rec->kind == detail::Kind::Internal) return nullptr;
    return rec;
}

// Pixel formats set on windows, with the record they were set on: a window
// id used again for a new window does not inherit the old one's format.
struct FormatEntry {
    detail::WindowRec* rec;
    int format;
};
std::unordered_map<Window, FormatEntry>& formats() {
    static std::unordered_map<Window, FormatEntry> table;
    return table;
}

// The format of a live window of ours; 0 when none (stale entries go).
int format_of(HDC hdc) {
    auto it = formats().find(detail::window_of_dc(hdc));
    if (it == formats().end()) return 0;
    detail::WindowRec* rec = gl_window(hdc);
    if (!rec || rec != it->second.rec) {
        formats().erase(it);
        return 0;
    }
    return it->second.format;
}

std::map<HGLRC, GLXContext>& contexts() {
    static std::map<HGLRC, GLXContext> table;
    return table;
}

// Palettes: only their entry counts matter on a true-colour display.
constexpr HPALETTE kDefaultPalette = 1;
std::map<HPALETTE, int>& palettes() {
    static std::map<HPALETTE, int> table = {{kDefaultPalette, 20}};
    return table;
}
std::map<HDC, HPALETTE>& selected_palettes() {
    static std::map<HDC, HPALETTE> table;
    return table;
}

}  // namespace

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd) {
    if (!gl_display() || !pfd || !gl_window(hdc)) return 0;
    const FormatInfo& info = format_info();
    if (!info.valid) return 0;
    if (!(pfd->dwFlags & PFD_SUPPORT_OPENGL) || !(pfd->dwFlags & PFD_DRAW_TO_WINDOW)) return 0;
    if (pfd->iPixelType != PFD_TYPE_RGBA) return 0;
    if (pfd->cDepthBits > info.pfd.cDepthBits) return 0;
    return zelvaro_chosen_pixel_format();
}

int DescribePixelFormat(HDC hdc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
    if (!gl_display() || !gl_window(hdc)) return 0;
    const FormatInfo& info = format_info();
    if (!info.valid) return 0;
    if (pfd) {
        if (format != kTheFormat || bytes < sizeof(PIXELFORMATDESCRIPTOR)) return 0;
        *pfd = info.pfd;
    }
    return 1;  // the number of formats
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*) {
    detail::WindowRec* rec = gl_window(hdc);
    if (!gl_display() || format != kTheFormat || !rec || !format_info().valid) return 0;
    int current = format_of(hdc);
    if (current) return current == format ? 1 : 0;  // a window's format never changes
    formats()[detail::window_of_dc(hdc)] = FormatEntry{rec, format};
    return 1;
}

int GetPixelFormat(HDC hdc) { return format_of(hdc); }

HGLRC wglCreateContext(HDC hdc) {
    Display* dpy = gl_display();
    if (!dpy || format_of(hdc) != kTheFormat) return 0;
    detail::XErrorTrap trap;
    // A legacy context: the system draws with display lists and immediate mode.
    GLXContext context = glXCreateContext(dpy, detail::glx_visual(), nullptr, True);
    if (trap.failed() || !context) {
        if (context) glXDestroyContext(dpy, context);
        return 0;
    }
    static HGLRC next_token = 0x10000;
    HGLRC token = next_token++;
    contexts()[token] = context;
    return token;
}

BOOL wglMakeCurrent(HDC hdc, HGLRC context) {
    if (!started()) return 0;
    Display* dpy = detail::display();
    if (!context) {
        // Releases the thread's context, whatever the device context.
        if (!glXGetCurrentContext()) return 1;
        detail::XErrorTrap trap;
        Bool ok = glXMakeCurrent(dpy, None, nullptr);
        return ok && !trap.failed() ? 1 : 0;
    }
    auto it = contexts().find(context);
    if (it == contexts().end() || format_of(hdc) != kTheFormat) return 0;
    detail::XErrorTrap trap;
    Bool ok = glXMakeCurrent(dpy, detail::window_of_dc(hdc), it->second);
    return ok && !trap.failed() ? 1 : 0;
}

BOOL SwapBuffers(HDC hdc) {
    Display* dpy = gl_display();
    if (!dpy || format_of(hdc) != kTheFormat) return 0;
    detail::XErrorTrap trap;
    glXSwapBuffers(dpy, detail::window_of_dc(hdc));
    if (trap.failed()) return 0;
    detail::count_presented_frame();
    return 1;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0 || palette->palNumEntries > 256) return 0;
    static HPALETTE next_token = kDefaultPalette + 1;
    HPALETTE token = next_token++;
    palettes()[token] = palette->palNumEntries;
    return token;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
    if (!hdc || !palettes().count(palette)) return 0;
    auto [it, added] = selected_palettes().emplace(hdc, kDefaultPalette);
    HPALETTE previous = it->second;
    it->second = palette;
    return previous;
}

UINT RealizePalette(HDC hdc) {
    // A true-colour display has no system palette to map into.
    auto it = selected_palettes().find(hdc);
    if (it == selected_palettes().end() || it->second == kDefaultPalette) return 0;
    return static_cast<UINT>(palettes()[it->second]);
}

}  // namespace plat
