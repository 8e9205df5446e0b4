// The screen saver's hold on the keyboard and the pointer: an active grab,
// as screen lockers on X take it, on the program's shown form.
#include "platform/detail/core.h"
#include "platform/user32.h"

namespace plat {
namespace detail {

namespace {
struct Hold {
    bool wanted = false;
    bool lent = false;  // a prompt has the grab
    Window win = 0;     // where the grabs below are held
    bool keyboard = false;
    bool pointer = false;
};
Hold g_hold;

// The active form when it is shown, else any shown form.
Window hold_window() {
    auto shown = [](Form* f) {
        WindowRec* rec = f ? WindowRec::rec_of(*f) : nullptr;
        return rec && rec->viewable && !rec->gone ? rec->win : 0;
    };
    if (Window w = shown(active_form())) return w;
    for (Form* f : loaded_forms())
        if (Window w = shown(f)) return w;
    return 0;
}

// Our own windows get their events as before (owner events); the rest of
// the desktop gets none. A grab this client already holds elsewhere moves
// here at once.
void grab_on(Window w) {
    Display* dpy = display();
    XErrorTrap trap;
    if (w != g_hold.win) g_hold.keyboard = g_hold.pointer = false;
    g_hold.win = w;
    if (!g_hold.keyboard)
        g_hold.keyboard = XGrabKeyboard(dpy, w, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    if (!g_hold.pointer)
        g_hold.pointer = XGrabPointer(dpy, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                      GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (trap.failed()) g_hold.keyboard = g_hold.pointer = false;
}

void release() {
    Display* dpy = display();
    XErrorTrap trap;
    if (g_hold.pointer) XUngrabPointer(dpy, CurrentTime);
    if (g_hold.keyboard) XUngrabKeyboard(dpy, CurrentTime);
    trap.failed();
    g_hold.keyboard = g_hold.pointer = false;
    g_hold.win = 0;
}
}  // namespace

void keep_input_held() {
    if (!g_hold.wanted || g_hold.lent || !started() || ending()) return;
    if (g_hold.keyboard && g_hold.pointer) return;
    if (Window w = hold_window()) grab_on(w);
}

void lend_input() {
    g_hold.lent = true;
    // The prompt's own grab replaces ours.
    g_hold.keyboard = g_hold.pointer = false;
    g_hold.win = 0;
}

void give_input_back(bool* keyboard, bool* pointer) {
    g_hold.lent = false;
    *keyboard = *pointer = false;
    if (!g_hold.wanted || ending()) return;
    if (Window w = hold_window()) grab_on(w);
    *keyboard = g_hold.keyboard;
    *pointer = g_hold.pointer;
}

void input_window_lost(Window w) {
    if (w && w == g_hold.win) {
        g_hold.keyboard = g_hold.pointer = false;
        g_hold.win = 0;
    }
}

}  // namespace detail

BOOL SystemParametersInfoA(UINT action, UINT ui_param, void* pv_param, UINT) {
    using namespace detail;
    if (action != SPI_SETSCREENSAVERRUNNING) return 0;
    if (pv_param) *static_cast<BOOL*>(pv_param) = g_hold.wanted ? 1 : 0;
    g_hold.wanted = ui_param != 0;
    if (!started()) return 1;
    if (g_hold.wanted) {
        keep_input_held();
    } else if (!g_hold.lent) {
        release();
    }
    XFlush(display());
    return 1;
}

}  // namespace plat
