// The modal message box: its own top-level window, a nested message loop.
#include "platform/detail/core.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "platform/forms.h"
#include "platform/user32.h"

namespace plat {

using namespace detail;

namespace {
// kPad is the margin around the icon, the text and the button and the gap between them; kMaxTextW
// is the wrap width handed to wrap_text, so a wrapped line is wider than this only when it is a
// single word.
constexpr int kPad = 16;
constexpr int kIcon = 32;
constexpr int kMaxTextW = 420;


// One BoxState is shared through a shared_ptr by MsgBox, the event callback and the guard; handle
// sets closed to end the nested loop, and viewable is set on MapNotify so that the wait in
// show_dialog_window can finish.
struct BoxState {
    Window win = 0;
    bool closed = false;
    bool viewable = false;
    bool stop_icon = false;
    std::vector<std::string> lines;
    int line_h = 0, text_w = 0;
    int w = 0, h = 0;
    int bx = 0, by = 0;  // the OK button
    int top = 0;         // height of our own title strip
    std::string title;
};

// Sets the foreground of the shared window GC, so it holds for every later drawing call on that
// GC.
void set_fg(Color c) { XSetForeground(display(), window_gc(), pixel_of(c)); }

// Paints the whole box from BoxState: the face and caption through draw_dialog_face, then the stop
// icon, the text lines and the OK button.
void draw(BoxState& s) {
    Display* dpy = display();
    GC gc = window_gc();
    draw_dialog_face(s.win, s.w, s.h, s.top, s.title);
    int tx = kPad;
    const int iy = s.top + kPad;
    if (s.stop_icon) {
        set_fg(RGB(200, 30, 30));
        XFillArc(dpy, s.win, gc, kPad, iy, kIcon, kIcon, 0, 360 * 64);
        set_fg(RGB(255, 255, 255));
        // The cross is drawn three pixels wide, inset 10 pixels into the 32-pixel disk.
        XSetLineAttributes(dpy, gc, 3, LineSolid, CapRound, JoinRound);
        XDrawLine(dpy, s.win, gc, kPad + 10, iy + 10, kPad + kIcon - 10, iy + kIcon - 10);
        XDrawLine(dpy, s.win, gc, kPad + kIcon - 10, iy + 10, kPad + 10, iy + kIcon - 10);
        // The GC is shared with all other drawing, so the thin default line is put back.
        XSetLineAttributes(dpy, gc, 0, LineSolid, CapButt, JoinMiter);
        // The 12-pixel gap after the icon matches the width MsgBox adds for it in content_w.
        tx += kIcon + 12;
    }
    int ty = iy;
    // A text block shorter than the icon is centred beside it; for example, one 16-pixel line
    // gives ty += (32 - 16) / 2 = 8.
    if (s.stop_icon && static_cast<int>(s.lines.size()) * s.line_h < kIcon)
        ty += (kIcon - static_cast<int>(s.lines.size()) * s.line_h) / 2;
    for (const std::string& l : s.lines) {
        draw_text(s.win, dialog_font(), 0x000000, tx, ty, l);
        ty += s.line_h;
    }
    draw_dialog_button(s.win, s.bx, s.by, kDialogButtonW, kDialogButtonH, "OK", false);
    XFlush(dpy);
}

void handle(BoxState& s, XEvent& ev) {
    switch (ev.type) {
        case Expose:
            // Only the last Expose of a series repaints, so one exposure costs one full redraw.
            if (ev.xexpose.count == 0) draw(s);
            break;
        case MapNotify:
            s.viewable = true;
            break;
        case KeyPress: {
            // Index 0 gives the unshifted keysym, so Shift does not change which keys close the
            // box.
            KeySym ks = XLookupKeysym(&ev.xkey, 0);
            if (ks == XK_Return || ks == XK_KP_Enter || ks == XK_Escape || ks == XK_space) s.closed = true;
            break;
        }
        case ButtonPress:
            // The hit test is half-open: the button covers bx up to, but not including, bx +
            // kDialogButtonW.
            if (ev.xbutton.button == Button1 && ev.xbutton.x >= s.bx &&
                ev.xbutton.x < s.bx + kDialogButtonW && ev.xbutton.y >= s.by &&
                ev.xbutton.y < s.by + kDialogButtonH)
                s.closed = true;
            break;
        case ClientMessage:
            if (is_close_request(ev)) s.closed = true;
            break;
        // A window destroyed from outside also ends the loop, which would otherwise wait on a
        // window that is gone.
        case DestroyNotify:
            s.closed = true;
            break;
        default:
            break;
    }
}

// Removes the box window however the nested loop is left.
struct BoxWindow {
    std::shared_ptr<BoxState> state;
    Window previous_focus = 0;
    // Runs whenever MsgBox returns, and only when a window was made; the record is removed before
    // the window is destroyed, then the focus saved by open_dialog_window is restored.
    ~BoxWindow() {
        if (!state->win) return;
        remove_rec(state->win);
        XErrorTrap trap;
        XDestroyWindow(display(), state->win);
        restore_focus(previous_focus);
    }
};
}  // namespace

int MsgBox(const std::string& text, int style, const std::string& title) {
    // With no running display, or while shutting down, the box is not shown and IDOK is returned
    // at once.
    if (!started() || ending()) return IDOK;
    Display* dpy = display();
    auto s = std::make_shared<BoxState>();
    s->stop_icon = (style & MB_ICONSTOP) != 0;
    s->lines = wrap_text(dialog_font(), text, kMaxTextW);
    // wrap_text returns no lines for empty text; one empty line keeps the layout one line high.
    if (s->lines.empty()) s->lines.emplace_back();
    s->line_h = dialog_line_height();
    for (const auto& l : s->lines) s->text_w = std::max(s->text_w, measure_text(dialog_font(), l).width);
    int content_w = s->text_w + (s->stop_icon ? kIcon + 12 : 0);
    int content_h = std::max(static_cast<int>(s->lines.size()) * s->line_h, s->stop_icon ? kIcon : 0);
    // For example, 300 pixels of text with the icon gives content_w 344 and w = max(376,
    // kDialogButtonW + 32, 240).
    s->w = std::max({content_w + 2 * kPad, kDialogButtonW + 2 * kPad, 240});
    s->title = title;
    // With no window manager, the box draws its own caption strip, kDialogCaptionH high.
    s->top = have_window_manager() ? 0 : kDialogCaptionH;
    s->w = std::max(s->w, measure_text(dialog_font(), title).width + 32);
    s->h = s->top + kPad + content_h + kPad + kDialogButtonH + kPad;
    s->bx = (s->w - kDialogButtonW) / 2;
    s->by = s->h - kPad - kDialogButtonH;
    int sw = DisplayWidth(dpy, screen()), sh = DisplayHeight(dpy, screen());
    int x = (sw - s->w) / 2, y = (sh - s->h) / 2;

    // The guard exists before the window opens, so the window is removed even if a later call
    // throws.
    BoxWindow guard{s};
    open_dialog_window(s->win, guard.previous_focus, x, y, s->w, s->h, false,
                       [s](XEvent& ev) { handle(*s, ev); });
    set_window_title(s->win, title);
    set_utf8_property(s->win, atoms().zelvaro_message_text, text);
    Form* owner = active_form();
    set_dialog_hints(s->win, owner && owner->hWnd() ? to_window(owner->hWnd()) : 0, x, y, s->w, s->h);
    show_dialog_window(s->win, [s] { return s->viewable || s->closed; });

    // dispatch_one delivers events, this box's among them, through handle; when there is nothing
    // to dispatch, the loop blocks with no deadline until more work comes.
    while (!s->closed && !ending()) {
        if (!dispatch_one() && !s->closed) wait_for_work(Clock::time_point::max());
    }
    return IDOK;
}

}  // namespace plat
