// The cursor: a display count, hidden over our windows with a blank cursor
// while the count is below zero; position in screen pixels.
#include "platform/detail/core.h"
#include "platform/user32.h"

namespace plat {
namespace detail {

namespace {
int g_count = 0;
Cursor g_blank = 0;
}  // namespace

Cursor blank_cursor() {
    if (!g_blank) {
        Display* dpy = display();
        char zero = 0;
        Pixmap p = XCreateBitmapFromData(dpy, root(), &zero, 1, 1);
        XColor black{};
        g_blank = XCreatePixmapCursor(dpy, p, p, &black, &black, 0, 0);
        XFreePixmap(dpy, p);
    }
    return g_blank;
}

// Form windows carry the hidden state and their boxes inherit it; a message
// box keeps its pointer so that it can be answered.
void apply_cursor(WindowRec* rec) {
    if (!rec || rec->gone || rec->kind != Kind::Form) return;
    if (g_count < 0)
        XDefineCursor(display(), rec->win, blank_cursor());
    else
        XUndefineCursor(display(), rec->win);
}

}  // namespace detail

using namespace detail;

int ShowCursor(BOOL show) {
    g_count += show ? 1 : -1;
    if (started()) {
        XErrorTrap trap;
        for (WindowRec* rec : all_recs()) apply_cursor(rec);
        XFlush(display());
    }
    return g_count;
}

int cursor_display_count() { return g_count; }

BOOL GetCursorPos(POINT* point) {
    if (!point || !started()) return 0;
    Window r, child;
    int rx, ry, wx, wy;
    unsigned mask;
    if (!XQueryPointer(display(), root(), &r, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
    point->x = rx;
    point->y = ry;
    return 1;
}

BOOL SetCursorPos(int x, int y) {
    if (!started()) return 0;
    XWarpPointer(display(), None, root(), 0, 0, 0, 0, x, y);
    XFlush(display());
    return 1;
}

}  // namespace plat
