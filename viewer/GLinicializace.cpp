/*
 * Prepares the drawing surface's device context for OpenGL and hooks the mouse wheel.
 * setup_pixel_format asks for a double-buffered 24-bit RGBA format with a 24-bit depth buffer.
 * setup_palette builds and realizes a palette from that format's channel layout, but only when the
 * format says it needs one. hook_wheel swaps in wheel_window_proc, which hands wheel messages to
 * Form1.scroll_move and then passes every message on to the procedure it replaced. That procedure
 * is shared through wheel_old_proc, so hook_wheel must run before wheel_window_proc gets messages
 * and before unhook_wheel puts the old procedure back.
 */
#include "viewer/GLinicializace.h"

#include <cmath>

#include "platform/app.h"
#include "platform/failure.h"
#include "platform/forms.h"
#include "platform/gdi.h"
#include "platform/user32.h"
#include "viewer/Form1.h"

namespace GLinicializace {

// One saved procedure serves both chaining and unhooking; a second hook_wheel call replaces it
// with whatever that call returns.
plat::LONG wheel_old_proc = 0;

void setup_pixel_format(plat::HDC hdc) {
    plat::PIXELFORMATDESCRIPTOR pixel_format_desc{};
    pixel_format_desc.nSize = 40;
    pixel_format_desc.nVersion = 1;
    pixel_format_desc.dwFlags = plat::PFD_DRAW_TO_WINDOW | plat::PFD_SUPPORT_OPENGL | plat::PFD_DOUBLEBUFFER;
    pixel_format_desc.iPixelType = plat::PFD_TYPE_RGBA;
    pixel_format_desc.cColorBits = 24;
    pixel_format_desc.cDepthBits = 24;
    pixel_format_desc.iLayerType = plat::PFD_MAIN_PLANE;

    const int chosen = plat::ChoosePixelFormat(hdc, &pixel_format_desc);
    // The chosen format number is narrowed to 16 bits, and an out-of-range number throws instead
    // of wrapping.
    if (chosen < INT16_MIN || chosen > INT16_MAX) throw plat::Failure("pixel format number overflows");
    const std::int16_t format = static_cast<std::int16_t>(chosen);
    // Zero means no format matched; show_fatal_error never returns, so SetPixelFormat only ever
    // sees a nonzero format.
    if (format == 0) show_fatal_error("Could not retrieve pixel format!");
    plat::SetPixelFormat(hdc, format, &pixel_format_desc);
}

void show_fatal_error(const std::string& text) {
    plat::fail_with_box("Fatal Error: " + text, plat::MB_OK | plat::MB_ICONSTOP,
                        "Fatal Error In " + plat::App.Title());
}

void setup_palette(plat::HDC hdc) {
    const int format = plat::GetPixelFormat(hdc);
    plat::PIXELFORMATDESCRIPTOR pfd{};
    plat::DescribePixelFormat(hdc, format, sizeof pfd, &pfd);
    // Formats that need no palette leave the device context untouched.
    if (!(pfd.dwFlags & plat::PFD_NEED_PALETTE)) return;
    plat::LOGPALETTE palette{};
    palette.palVersion = 0x300;
    // 2 to the colour bits, as far as the palette has room: the description
    // may claim up to 255 bits, and shifting an int by 31 or more is undefined.
    const int entries = pfd.cColorBits < 8 ? 1 << pfd.cColorBits : 256;
    palette.palNumEntries = static_cast<std::uint16_t>(entries);
    // Spread each entry's bits over red, green and blue as the format splits
    // them; an entry index has 8 bits, so wider masks and shifts add nothing.
    auto mask_of = [](int bits) { return bits < 8 ? (1 << bits) - 1 : 255; };
    // A channel shifted 8 or more places lies outside an 8-bit index, so it reads as 0.
    auto part = [](int index, int shift, int mask) { return shift < 8 ? (index >> shift) & mask : 0; };
    const int red_mask = mask_of(pfd.cRedBits);
    const int green_mask = mask_of(pfd.cGreenBits);
    const int blue_mask = mask_of(pfd.cBlueBits);
    // Stretches a channel value from 0..mask onto 0..255 with integer division: with 3 red bits
    // the mask is 7, and value 5 gives 5*255/7 = 182. A channel with no bits stays 0.
    auto scale = [](int value, int mask) { return mask ? value * 255 / mask : 0; };
    for (int i = 0; i < entries; ++i) {
        auto& e = palette.palPalEntry[i];
        e.peRed = static_cast<std::uint8_t>(scale(part(i, pfd.cRedShift, red_mask), red_mask));
        e.peGreen = static_cast<std::uint8_t>(scale(part(i, pfd.cGreenShift, green_mask), green_mask));
        e.peBlue = static_cast<std::uint8_t>(scale(part(i, pfd.cBlueShift, blue_mask), blue_mask));
        e.peFlags = 0;
    }
    const plat::HPALETTE handle = plat::CreatePalette(&palette);
    // If palette creation fails, nothing is selected and no error is raised.
    if (handle) {
        plat::SelectPalette(hdc, handle, 0);
        plat::RealizePalette(hdc);
    }
}

void hook_wheel(const plat::HWND& window) {
    // SetWindowLongA returns the previous procedure, which is kept for chaining and for
    // unhook_wheel.
    wheel_old_proc = plat::SetWindowLongA(window, plat::GWL_WNDPROC, plat::AddressOf(wheel_window_proc));
}

void unhook_wheel(const plat::HWND& window) {
    plat::SetWindowLongA(window, plat::GWL_WNDPROC, wheel_old_proc);
}

plat::LRESULT wheel_window_proc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                plat::LPARAM lParam) {
    // Wheel messages reach scroll_move and are still passed on; the result is the old procedure's,
    // or 0 if that call sets none.
    if (message == plat::WM_MOUSEWHEEL) {
        std::int32_t distance = wParam;
        plat::skip([&] { Form1.scroll_move(distance); });
    }
    plat::LRESULT result = 0;
    plat::skip([&] { result = plat::CallWindowProcA(wheel_old_proc, window, message, wParam, lParam); });
    return result;
}

}  // namespace GLinicializace
