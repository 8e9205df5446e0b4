// X events become window messages: input and posted messages in order,
// mouse moves folded into the latest position, one paint per window.
#include "platform/detail/core.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <deque>

#include "platform/user32.h"

namespace plat::detail {

namespace {
// One posted message. An entry with focus_landed set carries no message: when dispatched, it
// activates the form of its window. shift is the modifier set that current_shift reports while the
// message is delivered.
struct Queued {
    Window win;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    int shift;
    bool focus_landed;
};
std::deque<Queued>& queue() {
    static auto* q = new std::deque<Queued>;  // never destroyed (see window_table.cpp)
    return *q;
}
// Only the latest mouse move is kept. Each MotionNotify overwrites it, so a burst of motion events
// yields one WM_MOUSEMOVE with the last position.
struct PendingMove {
    bool set = false;
    Window win = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
    int shift = 0;
};
PendingMove g_move;
// Windows awaiting WM_PAINT, in order of first request, each listed once.
std::vector<Window>& paints() {
    static auto* p = new std::vector<Window>;
    return *p;
}
// The modifiers of the message now being sent. It is set just before each SendMessageA.
int g_shift = 0;
bool g_screen_changed = false;  // the root was reconfigured: follow it when dispatching

// Mod1 is taken as Alt. For example, a state with Shift and Control held gives SHIFT_MASK |
// CTRL_MASK.
int shift_of_state(unsigned state) {
    return ((state & ShiftMask) ? SHIFT_MASK : 0) | ((state & ControlMask) ? CTRL_MASK : 0) |
           ((state & Mod1Mask) ? ALT_MASK : 0);
}

// Button1, Button2 and Button3 are the X left, middle and right buttons, hence the crossed order
// of the masks.
int mk_of_state(unsigned state) {
    return ((state & Button1Mask) ? MK_LBUTTON : 0) | ((state & Button3Mask) ? MK_RBUTTON : 0) |
           ((state & Button2Mask) ? MK_MBUTTON : 0) | ((state & ShiftMask) ? MK_SHIFT : 0) |
           ((state & ControlMask) ? MK_CONTROL : 0);
}

// Virtual-key code of a key. Every key has one, as on the original
// platform, so that any key press reaches the program; keys with no code of
// their own share kUnnamedKey.
constexpr int kUnnamedKey = 0xFF;

int virtual_key(KeySym ks) {
    // Contiguous ranges map by offset; for example, XK_F5 gives VK_F1 + 4, and XK_KP_7 gives 0x67.
    if (ks >= XK_F1 && ks <= XK_F24) return VK_F1 + static_cast<int>(ks - XK_F1);
    if (ks >= XK_a && ks <= XK_z) return 'A' + static_cast<int>(ks - XK_a);
    // Lower- and upper-case letters give the same code, so Shift changes only the modifier set,
    // not the key.
    if (ks >= XK_A && ks <= XK_Z) return 'A' + static_cast<int>(ks - XK_A);
    if (ks >= XK_0 && ks <= XK_9) return '0' + static_cast<int>(ks - XK_0);
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return 0x60 + static_cast<int>(ks - XK_KP_0);
    switch (ks) {
        case XK_Escape: return VK_ESCAPE;
        case XK_Return: case XK_KP_Enter: return VK_RETURN;
        case XK_space: case XK_KP_Space: return VK_SPACE;
        case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: return VK_TAB;
        case XK_BackSpace: return VK_BACK;
        case XK_Home: case XK_KP_Home: return VK_HOME;
        case XK_End: case XK_KP_End: return VK_END;
        case XK_Prior: case XK_KP_Prior: return VK_PRIOR;
        case XK_Next: case XK_KP_Next: return VK_NEXT;
        case XK_Left: case XK_KP_Left: return VK_LEFT;
        case XK_Up: case XK_KP_Up: return VK_UP;
        case XK_Right: case XK_KP_Right: return VK_RIGHT;
        case XK_Down: case XK_KP_Down: return VK_DOWN;
        case XK_Insert: case XK_KP_Insert: return VK_INSERT;
        case XK_Delete: case XK_KP_Delete: return VK_DELETE;
        case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
        case XK_Control_L: case XK_Control_R: return VK_CONTROL;
        case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R:
        case XK_ISO_Level3_Shift: return VK_MENU;
        case XK_KP_Begin: case XK_Clear: return 0x0C;
        case XK_Pause: return 0x13;
        case XK_Caps_Lock: return 0x14;
        case XK_Print: return 0x2C;
        case XK_Super_L: return 0x5B;
        case XK_Super_R: return 0x5C;
        case XK_Menu: return 0x5D;
        case XK_KP_Multiply: return 0x6A;
        case XK_KP_Add: return 0x6B;
        case XK_KP_Separator: return 0x6C;
        case XK_KP_Subtract: return 0x6D;
        case XK_KP_Decimal: return 0x6E;
        case XK_KP_Divide: return 0x6F;
        case XK_Num_Lock: return 0x90;
        case XK_Scroll_Lock: return 0x91;
        case XK_semicolon: return 0xBA;
        case XK_equal: return 0xBB;
        case XK_comma: return 0xBC;
        case XK_minus: return 0xBD;
        case XK_period: return 0xBE;
        case XK_slash: return 0xBF;
        case XK_grave: return 0xC0;
        case XK_bracketleft: return 0xDB;
        case XK_backslash: return 0xDC;
        case XK_bracketright: return 0xDD;
        case XK_apostrophe: return 0xDE;
        case XK_less: return 0xE2;
        default: return kUnnamedKey;
    }
}

// The symbol a key press stands for. Letters, digits and the like are read
// from the key's first level, whatever the modifiers; keypad keys follow
// Num Lock, so that its digits are not taken for arrows and paging keys.
KeySym key_symbol(const XKeyEvent& key) {
    const auto code = static_cast<KeyCode>(key.keycode);
    // Group 0, level 0: the symbol does not depend on Shift or Caps Lock.
    const KeySym base = XkbKeycodeToKeysym(display(), code, 0, 0);
    if (!IsKeypadKey(base)) return base;
    unsigned mods = 0;
    KeySym shown = NoSymbol;
    // Keypad keys are looked up with the event's full state, so Num Lock picks between digit and
    // navigation symbols. If the lookup fails or gives no symbol, the level-0 symbol is used.
    if (XkbLookupKeySym(display(), code, key.state, &mods, &shown) && shown != NoSymbol) return shown;
    return base;
}

// Keys and wheel turns go where the keyboard focus is, when it is ours.
Window focus_target(Window fallback) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    WindowRec* rec = find_rec(focus);
    // The focus window is used only if it is one of our recorded, non-internal windows. Otherwise
    // the window the event arrived on is used.
    return rec && rec->kind != Kind::Internal ? focus : fallback;
}
}  // namespace

int current_shift() { return g_shift; }

// Messages are delivered in posting order. One whose window is no longer recorded when its turn
// comes is dropped.
void post_message(Window w, UINT msg, WPARAM wp, LPARAM lp, int shift) {
    queue().push_back({w, msg, wp, lp, shift, false});
}

void post_focus_landed(Window w) { queue().push_back({w, 0, 0, 0, 0, true}); }

void request_paint(Window w) {
    auto& p = paints();
    // For example, three Expose events for one window before the next dispatch still give a single
    // WM_PAINT.
    if (std::find(p.begin(), p.end(), w) == p.end()) p.push_back(w);
}

// Used when a window is destroyed: its queued messages, its paint and a pending move for it are
// discarded, so no message reaches it afterwards.
void forget_window_work(Window w) {
    auto& q = queue();
    q.erase(std::remove_if(q.begin(), q.end(), [w](const Queued& m) { return m.win == w; }), q.end());
    auto& p = paints();
    p.erase(std::remove(p.begin(), p.end(), w), p.end());
    if (g_move.set && g_move.win == w) g_move.set = false;
}

void forget_all_work() {
    queue().clear();
    paints().clear();
    g_move.set = false;
}

bool is_close_request(const XEvent& ev) {
    // The WM_PROTOCOLS client message, with 32-bit data, whose first item is WM_DELETE_WINDOW.
    return ev.type == ClientMessage && ev.xclient.message_type == atoms().wm_protocols && ev.xclient.format == 32 &&
           static_cast<Atom>(ev.xclient.data.l[0]) == atoms().wm_delete_window;
}

namespace {
// An event another program sent (send_event set) says nothing true about
// our windows: it never changes what we believe of them. A window manager's
// word on where it put a frame is asked of the server instead.
bool believe_sent_event(XEvent& ev, WindowRec* rec) {
    switch (ev.type) {
        case ConfigureNotify: {
            // A sent ConfigureNotify counts only for windows without a raw handler and only when
            // it is about the window itself. Its position and size are then replaced with the
            // server's answer: the window origin translated to root coordinates, and the size from
            // its attributes.
            if (rec->raw || ev.xconfigure.window != ev.xconfigure.event) return false;
            XErrorTrap trap;
            XWindowAttributes a{};
            Window child = 0;
            int x = 0, y = 0;
            if (!XGetWindowAttributes(display(), rec->win, &a) ||
                !XTranslateCoordinates(display(), rec->win, root(), 0, 0, &x, &y, &child) || trap.failed())
                return false;
            ev.xconfigure.x = x;
            ev.xconfigure.y = y;
            ev.xconfigure.width = a.width;
            ev.xconfigure.height = a.height;
            return true;
        }
        case MapNotify:
        case UnmapNotify:
        case DestroyNotify:
        case ReparentNotify:
        case VisibilityNotify:
        case GravityNotify:
        case CirculateNotify:
            // Dropped, so that another client cannot make a window of ours look mapped, hidden,
            // moved in the stacking order or gone.
            return false;
        default:
            // Other sent events, such as keys, clicks and close requests, are handled like real
            // ones.
            return true;
    }
}
}  // namespace

void translate_event(XEvent& ev) {
    // While the input hold is active, this may redirect key events to the prompt or key target,
    // and returns true for pointer events that must be dropped.
    if (route_held_input(ev)) return;
    if (ev.xany.window == root()) {
        // Only a flag is set here: dispatch_queued then calls follow_screen_size once, however
        // many root configures arrived.
        if (ev.type == ConfigureNotify) g_screen_changed = true;
        return;
    }
    WindowRec* rec = find_rec(ev.xany.window);
    if (!rec) return;
    if (ev.xany.send_event && !believe_sent_event(ev, rec)) return;
    if (rec->raw) {
        // A raw window gets every event unchanged and none of the translation below.
        rec->raw(ev);
        return;
    }
    switch (ev.type) {
        case KeyPress: {
            const int vk = virtual_key(key_symbol(ev.xkey));
            int shift = shift_of_state(ev.xkey.state);
            // X reports the modifier state from before the event, so a modifier key's own press
            // lacks its bit. For example, pressing Shift alone gives a state without ShiftMask,
            // and this line adds SHIFT_MASK.
            if (vk == VK_SHIFT) shift |= SHIFT_MASK;
            if (vk == VK_CONTROL) shift |= CTRL_MASK;
            if (vk == VK_MENU) shift |= ALT_MASK;
            Window target = focus_target(ev.xkey.window);
            // The low bits hold a repeat count of 1 and the X keycode sits from bit 16 up; for
            // example, keycode 38 gives 0x260001.
            post_message(target, WM_KEYDOWN, vk, static_cast<LPARAM>(1 | (ev.xkey.keycode << 16)), shift);
            break;
        }
        case ButtonPress: {
            unsigned b = ev.xbutton.button;
            // Buttons 4 and 5 are the wheel: button 4 gives +WHEEL_DELTA and button 5 gives
            // -WHEEL_DELTA. The mouse position is sent in root coordinates.
            if (b == Button4 || b == Button5) {
                int delta = b == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
                const WPARAM wp = make_lparam(mk_of_state(ev.xbutton.state), delta);
                Window target = focus_target(ev.xbutton.window);
                post_message(target, WM_MOUSEWHEEL, wp, make_lparam(ev.xbutton.x_root, ev.xbutton.y_root),
                             shift_of_state(ev.xbutton.state));
            } else if (b <= Button3 && rec->kind == Kind::Box && rec->mapped) {
                // A click gives a picture box the focus.
                set_focus_to(rec->win);
            }
            break;
        }
        case MotionNotify: {
            // Replaces any earlier pending move, even one for another window.
            g_move.set = true;
            g_move.win = ev.xmotion.window;
            g_move.wp = mk_of_state(ev.xmotion.state);
            g_move.lp = make_lparam(ev.xmotion.x, ev.xmotion.y);
            g_move.shift = shift_of_state(ev.xmotion.state);
            break;
        }
        case Expose:
            request_paint(ev.xexpose.window);
            break;
        case ConfigureNotify:
            // An event about a child, reported through the parent's structure notification, is
            // ignored. The same check is made for map, unmap and destroy below.
            if (ev.xconfigure.window != ev.xconfigure.event) break;
            if (rec->kind == Kind::Form && rec->form &&
                (ev.xconfigure.send_event || !have_window_manager() || rec->unmanaged)) {
                // Synthetic events carry root coordinates; so do real ones
                // when no window manager has put a frame around us.
                rec->x = ev.xconfigure.x;
                rec->y = ev.xconfigure.y;
                note_form_position(rec);
            }
            // The size is followed whether or not the position was taken.
            set_client_size(rec, ev.xconfigure.width, ev.xconfigure.height, true);
            break;
        case MapNotify:
            if (ev.xmap.window == ev.xmap.event) rec->viewable = true;
            break;
        case UnmapNotify:
            if (ev.xunmap.window == ev.xunmap.event) rec->viewable = false;
            break;
        case DestroyNotify:
            if (ev.xdestroywindow.window == ev.xdestroywindow.event) {
                // The window is marked gone and its queued work is dropped, so later dispatch
                // skips it.
                rec->gone = true;
                forget_window_work(rec->win);
            }
            break;
        case FocusIn:
            // Only focus that really lands on the window is counted: normal changes or changes
            // during a grab, and not the pointer-following kinds.
            if ((ev.xfocus.mode == NotifyNormal || ev.xfocus.mode == NotifyWhileGrabbed) &&
                ev.xfocus.detail != NotifyPointer && ev.xfocus.detail != NotifyPointerRoot &&
                ev.xfocus.detail != NotifyDetailNone)
                post_focus_landed(ev.xfocus.window);
            break;
        case ClientMessage:
            if (is_close_request(ev)) post_message(ev.xclient.window, WM_CLOSE, 0, 0, 0);
            break;
        default:
            break;
    }
}

void read_x_events() {
    Display* dpy = display();
    if (!dpy) return;
    // Bounded so that a flood from another client cannot hold us here.
    for (int i = 0; i < 200000 && XPending(dpy); ++i) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        translate_event(ev);
    }
}

// Does one unit of work per call, in a fixed order: a screen change, then a queued message, then
// the pending mouse move, then a paint. So moves wait behind all queued messages, and paints wait
// behind all input. Returns false when there is nothing to do.
bool dispatch_queued() {
    if (g_screen_changed) {
        g_screen_changed = false;
        follow_screen_size();
        return true;
    }
    auto& q = queue();
    if (!q.empty()) {
        Queued m = q.front();
        q.pop_front();
        if (m.focus_landed) {
            WindowRec* rec = find_rec(m.win);
            // Only a form that is still loaded is activated. Focus on a box posts nothing further.
            if (rec && rec->form && rec->form->Loaded()) activate_form(rec->form);
            return true;
        }
        if (find_rec(m.win)) {
            // Set before sending, so the handler's current_shift reads this message's modifiers.
            g_shift = m.shift;
            SendMessageA(to_hwnd(m.win), m.msg, m.wp, m.lp);
        }
        return true;
    }
    if (g_move.set) {
        PendingMove m = g_move;
        g_move.set = false;
        if (find_rec(m.win)) {
            g_shift = m.shift;
            SendMessageA(to_hwnd(m.win), WM_MOUSEMOVE, m.wp, m.lp);
        }
        return true;
    }
    auto& p = paints();
    if (!p.empty()) {
        Window w = p.front();
        p.erase(p.begin());
        WindowRec* rec = find_rec(w);
        // A paint for a window that has gone since it was requested is skipped, but the call still
        // counts as work done.
        if (rec && !rec->gone) SendMessageA(to_hwnd(w), WM_PAINT, 0, 0);
        return true;
    }
    return false;
}

// Checks the same four sources as dispatch_queued, so wait_for_work never sleeps while something
// is ready to dispatch.
bool work_waiting() { return g_screen_changed || !queue().empty() || g_move.set || !paints().empty(); }

}  // namespace plat::detail
