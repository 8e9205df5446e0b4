// The toolkit's default window procedure: messages become form and control
// events.
#include "platform/detail/core.h"
#include "platform/user32.h"

namespace plat {

using namespace detail;

// Every message answers 0. Windows without a record, and any message once the program is ending,
// raise no event.
LRESULT DefaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowRec* rec = find_rec(hwnd);
    if (!rec || ending()) return 0;
    switch (msg) {
        case WM_KEYDOWN: {
            // Forms have no key handler: keys belong to the control with the focus.
            if (!rec->box || !rec->box->KeyDown) return 0;
            auto handler = rec->box->KeyDown;
            std::int16_t code = static_cast<std::int16_t>(wParam);
            handler(code, static_cast<std::int16_t>(current_shift()));
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (!rec->box || !rec->box->MouseMove) return 0;
            PictureBox& box = *rec->box;
            auto handler = box.MouseMove;
            // lParam packs the client x in its low and y in its high 16-bit halves, as signed
            // values. The border is taken off: with a border of 2, an x of 10 becomes 8.
            // from_pixels then converts to the box's own units.
            int px = static_cast<std::int16_t>(lParam & 0xFFFF) - rec->border;
            int py = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF) - rec->border;
            // Button bits follow the handler's convention: 1 left, 2 right, 4 middle.
            std::int16_t button = static_cast<std::int16_t>(((wParam & MK_LBUTTON) ? 1 : 0) |
                                                            ((wParam & MK_RBUTTON) ? 2 : 0) |
                                                            ((wParam & MK_MBUTTON) ? 4 : 0));
            handler(button, static_cast<std::int16_t>(current_shift()),
                    box.from_pixels_x(static_cast<float>(px)), box.from_pixels_y(static_cast<float>(py)));
            return 0;
        }
        case WM_PAINT: {
            // The toolkit's background, picture, border and labels are drawn first, so the Paint
            // handler draws on top of them.
            paint_window(rec);
            if (!rec->box || !rec->box->Paint) return 0;
            auto handler = rec->box->Paint;
            handler();
            return 0;
        }
        // Closing a form unloads it; closing a box only destroys the box's windows and those of
        // its inner boxes.
        case WM_CLOSE:
            if (rec->kind == Kind::Form && rec->form)
                Unload(*rec->form);
            else if (rec->kind == Kind::Box && rec->box)
                destroy_box_windows(*rec->box);
            return 0;
        case WM_SIZE:
            if (rec->kind == Kind::Form && rec->form) rec->form->Form_Resize();
            return 0;
        case WM_ACTIVATE:
            if (rec->kind == Kind::Form && rec->form) {
                // A nonzero low word of wParam means the form is becoming active.
                if (wParam & 0xFFFF)
                    rec->form->Form_Activate();
                else
                    rec->form->Form_Deactivate();
            }
            return 0;
        default:
            return 0;
    }
}

}  // namespace plat
