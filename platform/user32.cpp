// Window services over X: lookup by title, parent changes, client size,
// stacking and the active window. Every call on a handle survives a window
// that has gone (or never was).
#include "platform/detail/core.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/user32.h"

namespace plat {

using namespace detail;

namespace {
// Compares byte by byte after tolower, so "Main" and "MAIN" match; a difference in length fails
// before any byte is read.
bool same_text(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Copies the WM_NAME property's nitems bytes as they are, with no text conversion; false when the
// window has no name.
bool window_name(Window w, std::string* out) {
    XTextProperty tp{};
    if (!XGetWMName(display(), w, &tp) || !tp.value) return false;
    out->assign(reinterpret_cast<char*>(tp.value), tp.nitems);
    XFree(tp.value);
    return true;
}

// Asks for zero bytes of WM_STATE, because the returned type alone tells whether the property
// exists; it stays None when it does not.
bool has_wm_state(Window w) {
    Atom type = 0;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(display(), w, atoms().wm_state, 0, 0, False, AnyPropertyType, &type, &format,
                       &count, &after, &data);
    if (data) XFree(data);
    return type != None;
}

// Children come back in X stacking order, bottom first. On failure the list is empty and *parent
// is left as it was.
std::vector<Window> children_of(Window w, Window* parent = nullptr) {
    Window r = 0, p = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(display(), w, &r, &p, &kids, &n)) {
        out.assign(kids, kids + n);
        if (kids) XFree(kids);
        if (parent) *parent = p;
    }
    return out;
}

// The client window inside a window manager's frame (one that carries WM_STATE).
Window client_in_frame(Window frame, int depth) {
    // Depths 0 to 3 are searched. Each level tries its own children, topmost first, before going
    // deeper.
    if (depth > 3) return 0;
    std::vector<Window> kids = children_of(frame);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (has_wm_state(*it)) return *it;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (Window w = client_in_frame(*it, depth + 1)) return w;
    return 0;
}

// The trap catches the X error that a vanished or unknown id raises, so such a window gives false.
bool alive(Window w) {
    XErrorTrap trap;
    XWindowAttributes a;
    Status ok = XGetWindowAttributes(display(), w, &a);
    return ok && !trap.failed();
}
}  // namespace

// Only a lookup by caption is served: a class name or a null caption gives 0. A top-level window
// without WM_STATE is taken as a frame or unmanaged window, and a client carrying the title is
// sought inside it.
HWND FindWindowA(const char* class_name, const char* caption) {
    if (class_name || !caption || !started()) return 0;
    XErrorTrap trap;  // windows of others come and go while we look
    std::vector<Window> tops = children_of(root());
    // Topmost first, as a search in stacking order from the top.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        std::string name;
        if (window_name(*it, &name) && same_text(name, caption)) return to_hwnd(*it);
        if (!has_wm_state(*it)) {
            Window client = client_in_frame(*it, 0);
            if (client && window_name(client, &name) && same_text(name, caption)) return to_hwnd(client);
        }
    }
    return 0;
}

// A null new parent means the root. The child keeps its x and y, now read in the new parent's
// coordinates. The old parent's handle is returned, and any X failure gives 0.
HWND SetParent(HWND child, HWND new_parent) {
    if (!started() || !child || ending()) return 0;
    Display* dpy = display();
    Window cw = to_window(child);
    Window np = new_parent ? to_window(new_parent) : root();
    XErrorTrap trap;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, cw, &a) || trap.failed()) return 0;
    Window old_parent = 0;
    // Called only for the parent it reports; a window with no parent, such as the root, is
    // refused.
    children_of(cw, &old_parent);
    if (trap.failed() || !old_parent) return 0;
    if (!alive(np)) return 0;
    XReparentWindow(dpy, cw, np, a.x, a.y);
    if (trap.failed()) return 0;
    if (WindowRec* rec = find_rec(cw)) {
        rec->x = a.x;
        rec->y = a.y;
    }
    return to_hwnd(old_parent);
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!started() || !hwnd || !rect) return 0;
    XErrorTrap trap;
    XWindowAttributes a;
    Status ok = XGetWindowAttributes(display(), to_window(hwnd), &a);
    if (!ok || trap.failed()) return 0;
    WindowRec* rec = find_rec(hwnd);
    rect->left = 0;
    rect->top = 0;
    // Windows we record, except internal ones, report their recorded client size rather than the X
    // window's; internal and foreign windows give the X size.
    rect->right = rec && rec->kind != Kind::Internal ? rec->cw : a.width;
    rect->bottom = rec && rec->kind != Kind::Internal ? rec->ch : a.height;
    return 1;
}

BOOL IsWindow(HWND hwnd) {
    if (!started() || !hwnd) return 0;
    return alive(to_window(hwnd)) ? 1 : 0;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    if (!started() || !hwnd || ending()) return 0;
    Display* dpy = display();
    Window w = to_window(hwnd);
    WindowRec* rec = find_rec(hwnd);
    XErrorTrap trap;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || trap.failed()) return 0;
    bool move = !(flags & SWP_NOMOVE), size = !(flags & SWP_NOSIZE);
    if (move || size) {
        // Forms and boxes move through their own Move so their properties follow. Forms take
        // pixels times twips per pixel, boxes take pixels in their parent's scale, and the parts
        // left unchanged pass their current values.
        if (rec && rec->form && rec->kind == Kind::Form) {
            Form& f = *rec->form;
            f.Move(move ? static_cast<float>(x) * Screen.TwipsPerPixelX() : f.Left(),
                   move ? static_cast<float>(y) * Screen.TwipsPerPixelY() : f.Top(),
                   size ? static_cast<float>(cx) * Screen.TwipsPerPixelX() : f.Width(),
                   size ? static_cast<float>(cy) * Screen.TwipsPerPixelY() : f.Height());
        } else if (rec && rec->box) {
            PictureBox& b = *rec->box;
            Container& p = b.parent();
            b.Move(move ? p.from_pixels_x(static_cast<float>(x)) : b.Left(),
                   move ? p.from_pixels_y(static_cast<float>(y)) : b.Top(),
                   size ? p.from_pixels_x(static_cast<float>(cx)) : b.Width(),
                   size ? p.from_pixels_y(static_cast<float>(cy)) : b.Height());
        } else {
            // Any other window is moved directly; a width or height below 1 becomes 1.
            XMoveResizeWindow(dpy, w, move ? x : a.x, move ? y : a.y,
                              static_cast<unsigned>(std::max(1, size ? cx : a.width)),
                              static_cast<unsigned>(std::max(1, size ? cy : a.height)));
        }
    }
    if (!(flags & SWP_NOZORDER)) {
        // Topmost is kept through make_topmost only for our forms; other windows are just raised
        // once.
        if (insert_after == HWND_TOPMOST) {
            if (rec && rec->kind == Kind::Form)
                make_topmost(rec);
            else
                XRaiseWindow(dpy, w);
        } else if (insert_after == HWND_TOP) {
            XRaiseWindow(dpy, w);
        } else if (insert_after == 1) {  // the bottom
            XLowerWindow(dpy, w);
        } else if (insert_after == -2) {  // no longer topmost
            if (rec && rec->kind == Kind::Form) end_topmost(rec);
        }
    }
    if (flags & SWP_SHOWWINDOW) {
        XMapWindow(dpy, w);
        if (rec) rec->mapped = true;
    } else if (flags & SWP_HIDEWINDOW) {
        XUnmapWindow(dpy, w);
        if (rec) rec->mapped = false;
    }
    // The focus goes only to our forms that were already viewable when the call began, so a form
    // shown by this call is not focused.
    if (!(flags & SWP_NOACTIVATE) && rec && rec->kind == Kind::Form && a.map_state == IsViewable)
        set_focus_to(w);
    return trap.failed() ? 0 : 1;
}

HWND GetActiveWindow() {
    if (!started()) return 0;
    Display* dpy = display();
    XErrorTrap trap;
    Window focus = 0;
    // The window manager's _NET_ACTIVE_WINDOW is used when it names one of our windows; otherwise
    // the X input focus is used.
    if (have_window_manager()) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, root(), atoms().net_active_window, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data && count == 1)
            focus = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
        if (data) XFree(data);
    }
    if (!focus || !find_rec(focus)) {
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
    }
    // The top-level window of ours that holds the focus window.
    for (int depth = 0; focus && focus != PointerRoot && depth < 64; ++depth) {
        WindowRec* rec = find_rec(focus);
        if (rec && (rec->kind == Kind::Form || rec->kind == Kind::Internal)) return to_hwnd(focus);
        if (rec && rec->form && rec->form->Loaded()) {
            // A box: its own form is the answer while the box sits inside it.
            Window parent = 0;
            children_of(focus, &parent);
            // A box whose parent is the root, or cannot be read, sits in no form and gives 0.
            if (!parent || parent == root()) return 0;
            focus = parent;
            continue;
        }
        return 0;
    }
    return 0;
}

}  // namespace plat
