// The screen saver's hold on the keyboard and the pointer, as screen lockers
// on X keep it: taken before anything is shown, held by one owner (a prompt
// while one shows, else the shown form, else the root window), never let go
// while the screen saver runs, and the guarded form kept in sight.
#include <X11/Xatom.h>

#include <thread>

#include "platform/detail/core.h"
#include "platform/user32.h"

namespace plat {
namespace detail {

namespace {
// How long the start waits for another program's grab to end (a menu left
// open, a drag, a key still held down) before it gives up.
constexpr auto kStartWait = std::chrono::milliseconds(4000);
constexpr auto kStartRetry = std::chrono::milliseconds(50);

struct Hold {
    bool wanted = false;
    Window prompt = 0;       // a prompt's window while it shows
    Cursor prompt_cursor = None;
    Window keyboard = 0;     // where each grab is held; 0: not held
    Window pointer = 0;
};
Hold g_hold;

bool active() { return g_hold.wanted || g_hold.prompt; }

// The full-screen borderless form: the one the hold keeps in sight.
bool guarded_form(const WindowRec* rec) {
    return rec && rec->unmanaged && rec->form && rec->form->BorderStyle == 0 && rec->form->WindowState == 2;
}

// The active form when it is shown, else any shown form.
Window shown_form() {
    auto shown = [](Form* f) {
        WindowRec* rec = f ? WindowRec::rec_of(*f) : nullptr;
        return rec && rec->viewable && !rec->gone ? rec->win : 0;
    };
    if (Window w = shown(active_form())) return w;
    for (Form* f : loaded_forms())
        if (Window w = shown(f)) return w;
    return 0;
}

// Where the grabs belong, best first. The root window is always there, so a
// form that is not in sight never leaves the keyboard free.
std::vector<Window> candidates() {
    std::vector<Window> list;
    if (g_hold.prompt) list.push_back(g_hold.prompt);
    if (Window w = shown_form()) list.push_back(w);
    list.push_back(root());
    return list;
}

int grab_keyboard(Window w) {
    // A prompt takes every key itself; elsewhere our own windows get their
    // keys as before (owner events) and the rest of the desktop none.
    return XGrabKeyboard(display(), w, w == g_hold.prompt ? False : True, GrabModeAsync, GrabModeAsync,
                         CurrentTime);
}

int grab_pointer(Window w) {
    if (w == g_hold.prompt)
        return XGrabPointer(display(), w, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                            g_hold.prompt_cursor, CurrentTime);
    return XGrabPointer(display(), w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
}

// Moves one grab to the best window that can take it. A grab this client
// holds moves at once (no moment without one); one that another client holds
// is left to the next try, keeping whatever we hold.
void place_grab(Window* held, int (*grab)(Window)) {
    for (Window w : candidates()) {
        if (*held == w) return;
        XErrorTrap trap;
        const int result = grab(w);
        if (trap.failed()) continue;  // a window that went meanwhile
        if (result == GrabSuccess) {
            *held = w;
            return;
        }
        if (result != GrabNotViewable) return;
    }
}

void place_grabs() {
    place_grab(&g_hold.keyboard, grab_keyboard);
    place_grab(&g_hold.pointer, grab_pointer);
}

bool settled() {
    const Window best = candidates().front();
    return g_hold.keyboard == best && g_hold.pointer == best;
}

void release() {
    Display* dpy = display();
    XErrorTrap trap;
    if (g_hold.pointer) XUngrabPointer(dpy, CurrentTime);
    if (g_hold.keyboard) XUngrabKeyboard(dpy, CurrentTime);
    trap.failed();
    g_hold.keyboard = g_hold.pointer = 0;
}

// True when a window of another program is in sight above ours.
bool covered_by_another(Window ours) {
    Display* dpy = display();
    Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    {
        XErrorTrap trap;
        if (!XQueryTree(dpy, root(), &root_ret, &parent, &children, &count) || trap.failed()) return false;
    }
    bool covered = false, above = false;
    for (unsigned i = 0; i < count && !covered; ++i) {
        if (children[i] == ours) {
            above = true;
            continue;
        }
        if (!above || find_rec(children[i])) continue;
        // One that goes meanwhile is simply not in sight.
        XErrorTrap trap;
        XWindowAttributes a{};
        covered = XGetWindowAttributes(dpy, children[i], &a) && !trap.failed() && a.map_state == IsViewable &&
                  a.c_class == InputOutput;
    }
    if (children) XFree(children);
    return covered;
}

// Whatever another program or the window manager did, the guarded form is
// shown again: mapped, full screen, above every other window.
void keep_in_sight() {
    Display* dpy = display();
    for (Form* f : loaded_forms()) {
        WindowRec* rec = WindowRec::rec_of(*f);
        if (!guarded_form(rec) || rec->gone || !rec->mapped) continue;
        XErrorTrap trap;
        if (!rec->viewable) XMapRaised(dpy, rec->win);
        const int sw = DisplayWidth(dpy, screen()), sh = DisplayHeight(dpy, screen());
        if (rec->x != 0 || rec->y != 0 || rec->cw != sw || rec->ch != sh)
            f->Move(0, 0, static_cast<float>(sw) * Screen.TwipsPerPixelX(),
                    static_cast<float>(sh) * Screen.TwipsPerPixelY());
        // Looked at every tick while anything covers it: a window of another
        // program can come over a part that our prompt already covers, and
        // the server tells nothing new then.
        if (rec->obscured && covered_by_another(rec->win)) XRaiseWindow(dpy, rec->win);
        trap.failed();
    }
}
}  // namespace

bool input_hold_wanted() { return g_hold.wanted; }

void keep_input_held() {
    if (!active() || !started() || ending()) return;
    if (g_hold.wanted) keep_in_sight();
    if (!settled()) place_grabs();
}

void lend_input(Window prompt, Cursor cursor) {
    g_hold.prompt = prompt;
    g_hold.prompt_cursor = cursor;
    keep_input_held();
    XFlush(display());
}

void give_input_back() {
    g_hold.prompt = 0;
    g_hold.prompt_cursor = None;
    if (ending()) return;
    // Moved straight on while the prompt's window is still shown.
    if (g_hold.wanted)
        place_grabs();
    else
        release();
    XFlush(display());
}

void input_window_lost(Window w) {
    if (!w) return;
    bool lost = false;
    if (g_hold.keyboard == w) g_hold.keyboard = 0, lost = true;
    if (g_hold.pointer == w) g_hold.pointer = 0, lost = true;
    // Not one tick without a grab: the next window takes it now.
    if (lost && active() && !ending()) place_grabs();
}

void note_visibility(WindowRec* rec, int state) {
    if (guarded_form(rec)) rec->obscured = state != VisibilityUnobscured;
}

}  // namespace detail

BOOL SystemParametersInfoA(UINT action, UINT ui_param, void* pv_param, UINT) {
    using namespace detail;
    if (action != SPI_SETSCREENSAVERRUNNING) return 0;
    if (pv_param) *static_cast<BOOL*>(pv_param) = g_hold.wanted ? 1 : 0;
    g_hold.wanted = ui_param != 0;
    if (!started()) return 1;
    if (!g_hold.wanted) {
        if (!g_hold.prompt) release();
        XFlush(display());
        return 1;
    }
    // Nothing may look guarded while another program can still take input:
    // wait a while for its grab to end, then give up with nothing held.
    const auto deadline = Clock::now() + kStartWait;
    for (;;) {
        place_grabs();
        if (g_hold.keyboard && g_hold.pointer) break;
        if (Clock::now() >= deadline) {
            g_hold.wanted = false;
            if (!g_hold.prompt) release();
            XFlush(display());
            return 0;
        }
        std::this_thread::sleep_for(kStartRetry);
    }
    XFlush(display());
    return 1;
}

}  // namespace plat
