// The screen saver's hold on the keyboard and the pointer, as screen lockers
// on X keep it: both grabs on the root window, which no program can unmap,
// taken before anything is shown and never moved or let go while the screen
// saver runs. Our own windows still get their input (owner events); what X
// reports on the root goes to the prompt while one shows, else to the viewer.
// The guarded form and its prompt are kept in sight from what the server
// says of them at every tick, never from events another program can send.
#include <algorithm>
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
constexpr unsigned kPointerMask = ButtonPressMask | ButtonReleaseMask;

struct Hold {
    bool wanted = false;
    Window prompt = 0;  // a prompt's window while it shows
    Cursor prompt_cursor = None;
    bool keyboard = false;  // grabs held on the root window
    bool pointer = false;
    Window keys_to = 0;  // the box of ours that was last given the focus
};
Hold g_hold;

bool active() { return g_hold.wanted || g_hold.prompt; }

// The full-screen borderless form: the one the hold keeps in sight.
bool guarded_form(const WindowRec* rec) {
    return rec && rec->unmanaged && rec->form && rec->form->BorderStyle == 0 && rec->form->WindowState == 2;
}

bool grab_keyboard() {
    XErrorTrap trap;
    const int result = XGrabKeyboard(display(), root(), True, GrabModeAsync, GrabModeAsync, CurrentTime);
    return !trap.failed() && result == GrabSuccess;
}

// The prompt's arrow shows wherever the pointer is while it asks; otherwise
// each of our windows shows its own cursor.
bool grab_pointer() {
    XErrorTrap trap;
    const int result = XGrabPointer(display(), root(), True, kPointerMask, GrabModeAsync, GrabModeAsync, None,
                                    g_hold.prompt ? g_hold.prompt_cursor : None, CurrentTime);
    return !trap.failed() && result == GrabSuccess;
}

void take_grabs() {
    if (!g_hold.keyboard) g_hold.keyboard = grab_keyboard();
    if (!g_hold.pointer) g_hold.pointer = grab_pointer();
}

// Both or neither: a keyboard held while the pointer stays another
// program's (a drag) would swallow keys and guard nothing. The pointer is
// tried first, so that a drag never sees the keyboard taken at all.
bool take_both_grabs() {
    const bool had_pointer = g_hold.pointer;
    if (!had_pointer && !grab_pointer()) return false;
    if (!g_hold.keyboard && !grab_keyboard()) {
        if (!had_pointer) XUngrabPointer(display(), CurrentTime);
        XFlush(display());
        return false;
    }
    g_hold.keyboard = g_hold.pointer = true;
    return true;
}

void release() {
    Display* dpy = display();
    XErrorTrap trap;
    if (g_hold.pointer) XUngrabPointer(dpy, CurrentTime);
    if (g_hold.keyboard) XUngrabKeyboard(dpy, CurrentTime);
    trap.failed();
    g_hold.keyboard = g_hold.pointer = false;
}

void set_grab_cursor() {
    if (!g_hold.pointer) return;
    XErrorTrap trap;
    XChangeActivePointerGrab(display(), kPointerMask, g_hold.prompt ? g_hold.prompt_cursor : None, CurrentTime);
    trap.failed();
}

// Where keys go that X reports on the root or on a form: the box last given
// the focus, else the largest shown box that takes keys.
Window key_target() {
    WindowRec* last = find_rec(g_hold.keys_to);
    if (last && last->kind == Kind::Box && !last->gone && last->box && last->box->KeyDown) return last->win;
    Window best = 0;
    long best_area = -1;
    for (WindowRec* rec : all_recs()) {
        if (rec->kind != Kind::Box || rec->gone || !rec->mapped || !rec->box || !rec->box->KeyDown) continue;
        const long area = static_cast<long>(rec->cw) * rec->ch;
        if (area > best_area) best = rec->win, best_area = area;
    }
    return best;
}

// The server's word on a window: false when it is gone.
bool attributes(Window w, XWindowAttributes* a) {
    XErrorTrap trap;
    return XGetWindowAttributes(display(), w, a) && !trap.failed();
}

// The prompt on top, the viewer right under it: in this order the viewer
// never covers its own prompt.
void raise_together(Window form, Window prompt) {
    Display* dpy = display();
    XErrorTrap trap;
    if (prompt) {
        XRaiseWindow(dpy, prompt);
        if (form) {
            Window order[2] = {prompt, form};
            XRestackWindows(dpy, order, 2);
        }
    } else if (form) {
        XRaiseWindow(dpy, form);
    }
    trap.failed();
}

// The root's children as the server stacks them now, bottom first.
std::vector<Window> top_levels() {
    Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XErrorTrap trap;
    if (!XQueryTree(display(), root(), &root_ret, &parent, &children, &count) || trap.failed()) return {};
    std::vector<Window> list(children, children + count);
    if (children) XFree(children);
    return list;
}

// A window of another program in sight above ours, or the prompt under the
// viewer.
bool needs_restack(const std::vector<Window>& stack, Window form, Window prompt) {
    const Window lowest_ours = form ? form : prompt;
    bool above = false, form_seen = false;
    for (Window w : stack) {
        if (w == prompt && form && !form_seen) return true;  // the prompt under the viewer
        if (w == form) form_seen = true;
        if (w == lowest_ours) {
            above = true;
            continue;
        }
        if (!above || find_rec(w)) continue;
        XWindowAttributes a{};
        if (attributes(w, &a) && a.map_state == IsViewable && a.c_class == InputOutput) return true;
    }
    return false;
}

// Put back on the root if another program put it into a window of its own
// (mapped again, if it was); true if it was.
bool back_on_root(const std::vector<Window>& stack, Window w, int x, int y) {
    if (std::find(stack.begin(), stack.end(), w) != stack.end()) return false;
    XErrorTrap trap;
    XReparentWindow(display(), w, root(), x, y);
    trap.failed();
    return true;
}

// Whatever another program did, the guarded form is shown again, on the
// root, mapped, over the whole screen and above every other window, and
// the prompt above it, centred, holding the focus.
void keep_in_sight() {
    Display* dpy = display();
    const int sw = DisplayWidth(dpy, screen()), sh = DisplayHeight(dpy, screen());
    const std::vector<Window> stack = top_levels();
    bool moved = false;
    Window form = 0;
    if (g_hold.wanted) {
        for (Form* f : loaded_forms()) {
            WindowRec* rec = WindowRec::rec_of(*f);
            XWindowAttributes a{};
            if (!guarded_form(rec) || rec->gone || !rec->mapped || !attributes(rec->win, &a)) continue;
            form = rec->win;
            moved |= back_on_root(stack, form, 0, 0);
            XErrorTrap trap;
            if (a.map_state != IsViewable) XMapWindow(dpy, rec->win);
            if (a.x != 0 || a.y != 0 || a.width != sw || a.height != sh)
                f->Move(0, 0, static_cast<float>(sw) * Screen.TwipsPerPixelX(),
                        static_cast<float>(sh) * Screen.TwipsPerPixelY());
            trap.failed();
            break;
        }
    }
    const Window prompt = g_hold.prompt;
    XWindowAttributes a{};
    if (prompt && attributes(prompt, &a)) {
        // As the prompt was placed: centred over the full-screen viewer.
        const int x = centred_start(sw / 2, a.width, sw);
        const int y = centred_start(sh / 2, a.height, sh);
        moved |= back_on_root(stack, prompt, x, y);
        XErrorTrap trap;
        if (a.map_state != IsViewable) XMapWindow(dpy, prompt);
        if (a.x != x || a.y != y) XMoveWindow(dpy, prompt, x, y);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus != prompt) set_focus_to(prompt);
        trap.failed();
    }
    if ((form || prompt) && (moved || needs_restack(stack, form, prompt))) raise_together(form, prompt);
}
}  // namespace

bool input_hold_wanted() { return g_hold.wanted; }

void keep_input_held() {
    if (!active() || !started() || ending()) return;
    if (!g_hold.keyboard || !g_hold.pointer) take_grabs();
    keep_in_sight();
}

void lend_input(Window prompt, Cursor cursor) {
    g_hold.prompt = prompt;
    g_hold.prompt_cursor = cursor;
    set_grab_cursor();
    keep_input_held();
    XFlush(display());
}

void give_input_back() {
    g_hold.prompt = 0;
    g_hold.prompt_cursor = None;
    if (ending()) return;
    if (g_hold.wanted)
        set_grab_cursor();
    else
        release();
    XFlush(display());
}

void note_focus_request(Window w) {
    WindowRec* rec = find_rec(w);
    if (rec && rec->kind == Kind::Box) g_hold.keys_to = w;
}

bool route_held_input(XEvent& ev) {
    if (!active()) return false;
    switch (ev.type) {
        case KeyPress:
        case KeyRelease: {
            // Every key is the prompt's while it asks, wherever the focus is.
            if (g_hold.prompt) {
                ev.xkey.window = g_hold.prompt;
                return false;
            }
            WindowRec* rec = find_rec(ev.xkey.window);
            if (!rec || rec->kind == Kind::Form)
                if (Window to = key_target()) ev.xkey.window = to;
            return false;
        }
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
            // The viewer behind a prompt takes no clicks or looks, and a
            // click outside our windows does nothing.
            return g_hold.prompt && ev.xany.window != g_hold.prompt;
        default:
            return false;
    }
}

void raise_in_front(WindowRec* rec) {
    if (g_hold.prompt && rec->unmanaged && rec->win != g_hold.prompt)
        raise_together(rec->win, g_hold.prompt);
    else
        XRaiseWindow(display(), rec->win);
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
    // wait a while for its grabs to end, then give up with nothing held.
    const auto deadline = Clock::now() + kStartWait;
    while (!take_both_grabs()) {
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
