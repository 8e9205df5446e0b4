// What the message box and the password dialogs draw alike: the face, our
// own title strip and frame when no window manager draws them, and buttons.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/detail/core.h"

namespace plat::detail {

// Both sizes are clamped to at least 1 before the cast to unsigned, so a zero or negative width
// from a tight layout fills one pixel instead of wrapping round to a huge rectangle.
void dialog_fill(Drawable d, Color c, int x, int y, int w, int h) {
    XSetForeground(display(), window_gc(), pixel_of(c));
    XFillRectangle(display(), d, window_gc(), x, y, static_cast<unsigned>(std::max(1, w)),
                   static_cast<unsigned>(std::max(1, h)));
}

// Like dialog_fill, this sets the shared GC's foreground first, so each call draws in its own
// colour whatever was drawn before.
void dialog_line(Drawable d, Color c, int x0, int y0, int x1, int y1) {
    XSetForeground(display(), window_gc(), pixel_of(c));
    XDrawLine(display(), d, window_gc(), x0, y0, x1, y1);
}

// The one font of the dialogs' text: the line height, the layouts and the title and button text
// are all measured with it, so a change here moves every dialog alike.
Font dialog_font() { return Font{"Sans", 9.0f, false, false, 0}; }

// "Mg" holds a capital's ascent and a descender, so the height covers a whole line of text; it
// never drops below 1, so it can serve as a row step.
int dialog_line_height() { return std::max(1, measure_text(dialog_font(), "Mg").height); }

void draw_dialog_face(Drawable d, int w, int h, int top, const std::string& title) {
    dialog_fill(d, kDialogFace, 0, 0, w, h);
    // A top of 0 means the window manager draws the title and frame, so only the face is filled.
    if (!top) return;
    dialog_fill(d, RGB(0, 84, 166), 0, 0, w, top);
    const TextBox tb = measure_text(dialog_font(), title);
    // The title starts 8 pixels in and is clipped to w - 16, keeping the same margin at the right,
    // and is centred vertically in the strip.
    draw_text(d, dialog_font(), RGB(255, 255, 255), 8, (top - tb.height) / 2, title, w - 16, top);
    XSetForeground(display(), window_gc(), pixel_of(RGB(105, 105, 105)));
    // X draws a rectangle one pixel wider and taller than the sizes given, so w - 1 and h - 1 put
    // the frame on the window's last column and row.
    XDrawRectangle(display(), d, window_gc(), 0, 0, static_cast<unsigned>(w - 1), static_cast<unsigned>(h - 1));
}

void draw_dialog_button(Drawable d, int x, int y, int w, int h, const std::string& text, bool is_default) {
    dialog_fill(d, RGB(225, 225, 225), x, y, w, h);
    // Light top and left edges against dark bottom and right edges give the raised look; the
    // default button also gets a black outline one pixel outside its box.
    dialog_line(d, RGB(255, 255, 255), x, y, x + w - 1, y);
    dialog_line(d, RGB(255, 255, 255), x, y, x, y + h - 1);
    dialog_line(d, RGB(105, 105, 105), x, y + h - 1, x + w - 1, y + h - 1);
    dialog_line(d, RGB(105, 105, 105), x + w - 1, y, x + w - 1, y + h - 1);
    if (is_default) {
        XSetForeground(display(), window_gc(), pixel_of(RGB(0, 0, 0)));
        XDrawRectangle(display(), d, window_gc(), x - 1, y - 1, static_cast<unsigned>(w + 1),
                       static_cast<unsigned>(h + 1));
    }
    const TextBox tb = measure_text(dialog_font(), text);
    draw_text(d, dialog_font(), 0x000000, x + (w - tb.width) / 2, y + (h - tb.height) / 2, text);
}

void open_dialog_window(Window& win, Window& previous_focus, int x, int y, int w, int h,
                        bool override_redirect, std::function<void(XEvent&)> handler) {
    // The focus is read before the window exists, so previous_focus names whatever had it before
    // the dialog; the record keeps handler as the window's raw event handler.
    int revert = 0;
    XGetInputFocus(display(), &previous_focus, &revert);
    win = create_window(root(), x, y, w, h, override_redirect);
    WindowRec* rec = add_rec(win, Kind::Internal);
    rec->raw = std::move(handler);
}

void set_dialog_hints(Window win, Window owner, int x, int y, int w, int h) {
    Display* dpy = display();
    Atom protocols[] = {atoms().wm_delete_window};
    // With WM_DELETE_WINDOW listed, the title bar's close button arrives as a client message that
    // the dialog answers itself.
    XSetWMProtocols(dpy, win, protocols, 1);
    Atom type = atoms().net_wm_window_type_dialog;
    XChangeProperty(dpy, win, atoms().net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    if (owner) XSetTransientForHint(dpy, win, owner);
    set_motif_hints(win, 1 | 2, 4 | 32, 2 | 8 | 16);  // move and close; border, title and menu
    if (XSizeHints* hints = XAllocSizeHints()) {
        hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
        hints->x = x;
        hints->y = y;
        // Equal minimum and maximum sizes keep the dialog from being resized.
        hints->min_width = hints->max_width = w;
        hints->min_height = hints->max_height = h;
        XSetWMNormalHints(dpy, win, hints);
        XFree(hints);
    }
}

void show_dialog_window(Window win, const std::function<bool()>& shown) {
    XMapRaised(display(), win);
    // Focus can only be set on a viewable window, so the map is awaited first, for at most two
    // seconds.
    wait_until(shown, std::chrono::milliseconds(2000));
    set_focus_to(win);
}

void restore_focus(Window previous_focus, Window owner) {
    // Nothing is refocused while the program is ending; find_rec limits the target to windows the
    // program still has on record.
    if (ending()) return;
    // As when a modal dialog closes elsewhere: a focus taken from another
    // program goes to the dialog's owner, not back to that program.
    if (previous_focus && find_rec(previous_focus))
        set_focus_to(previous_focus);
    else if (owner && find_rec(owner))
        set_focus_to(owner);
}

}  // namespace plat::detail
