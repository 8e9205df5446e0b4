// Window records and window procedures: a handle is the X window id, and a
// procedure is handed around as a 32-bit token.
#include "platform/detail/core.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/user32.h"

namespace plat {
namespace detail {

namespace {
// Owns each record, keyed by X window id; the unique_ptr keeps a record's address fixed while it
// stays in the table, which order() relies on.
std::unordered_map<Window, std::unique_ptr<WindowRec>>& table() {
    // Never destroyed: the system's forms are globals whose destructors may
    // run after function statics made later would have gone.
    static auto* t = new std::unordered_map<Window, std::unique_ptr<WindowRec>>;
    return *t;
}
// The same records as raw pointers, in add_rec order; remove_rec takes a record out of both before
// freeing it.
std::vector<WindowRec*>& order() {  // creation order, for stable walks
    static auto* o = new std::vector<WindowRec*>;
    return *o;
}

// Tokens look like code addresses and are never 0.
constexpr LONG kTokenBase = 0x00401000;
constexpr LONG kTokenStep = 0x10;
// A procedure's index fixes its token and entries are never removed, so a token once handed out
// stays valid.
std::vector<WNDPROC>& procs() {
    static auto* p = new std::vector<WNDPROC>;
    return *p;
}
}  // namespace

WindowRec* find_rec(Window w) {
    if (!w) return nullptr;
    auto& t = table();
    auto it = t.find(w);
    return it == t.end() ? nullptr : it->second.get();
}

WindowRec* add_rec(Window w, Kind kind) {
    auto rec = std::make_unique<WindowRec>();
    rec->win = w;
    rec->kind = kind;
    // Every new record starts on the default procedure, which is registered on first use.
    rec->proc = default_proc_token();
    WindowRec* raw = rec.get();
    table()[w] = std::move(rec);
    order().push_back(raw);
    return raw;
}

void remove_rec(Window w) {
    auto& t = table();
    auto it = t.find(w);
    if (it == t.end()) return;
    // Pending work and cached pictures go while the record still lives; t.erase frees it last.
    forget_window_work(w);
    drop_picture_cache(it->second.get());
    auto& o = order();
    for (size_t i = 0; i < o.size(); ++i) {
        if (o[i] == it->second.get()) {
            o.erase(o.begin() + static_cast<long>(i));
            break;
        }
    }
    t.erase(it);
}

std::vector<WindowRec*> all_recs() { return order(); }

LONG default_proc_token() { return AddressOf(DefaultWindowProc); }

long standard_event_mask() {
    return KeyPressMask | ButtonPressMask | PointerMotionMask |
           ExposureMask | StructureNotifyMask | FocusChangeMask;
}

namespace {
// What desktops group, match and kill windows by.
void set_identity(Window w) {
    Display* dpy = display();
    XClassHint cls{const_cast<char*>("zelvaro"), const_cast<char*>("Zelvaro")};
    XSetClassHint(dpy, w, &cls);
    long pid = static_cast<long>(getpid());
    XChangeProperty(dpy, w, atoms().net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
        char* list[] = {host};
        XTextProperty text{};
        if (XStringListToTextProperty(list, 1, &text)) {
            XSetWMClientMachine(dpy, w, &text);
            XFree(text.value);
        }
    }
}
}  // namespace

Window create_window(Window parent, int x, int y, int w, int h, bool override_redirect) {
    XSetWindowAttributes a{};
    a.colormap = window_colormap();
    a.border_pixel = 0;
    a.background_pixmap = None;  // the toolkit paints; GL windows must not flash
    a.event_mask = standard_event_mask();
    a.override_redirect = override_redirect ? True : False;
    unsigned long mask = CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask | CWOverrideRedirect;
    // X refuses a zero size, so sizes below 1 become 1: w = 0, h = 20 gives a 1 x 20 window.
    Window win = XCreateWindow(display(), parent, x, y, static_cast<unsigned>(w < 1 ? 1 : w),
                               static_cast<unsigned>(h < 1 ? 1 : h), 0, window_depth(), InputOutput,
                               window_visual(), mask, &a);
    // Only top-level windows get the class, process and host identity.
    if (parent == root()) set_identity(win);
    return win;
}

void set_motif_hints(Window w, long flags, long functions, long decorations) {
    // flags, functions, decorations, input mode, status
    long hints[5] = {flags, functions, decorations, 0, 0};
    // The property's type is its own atom; with format 32 Xlib takes the five entries as longs,
    // and input mode and status are left 0.
    XChangeProperty(display(), w, atoms().motif_wm_hints, atoms().motif_wm_hints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
}

}  // namespace detail

using namespace detail;

LONG AddressOf(WNDPROC proc) {
    if (!proc) return 0;
    auto& p = procs();
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] == proc) return kTokenBase + static_cast<LONG>(i) * kTokenStep;
    p.push_back(proc);
    return kTokenBase + static_cast<LONG>(p.size() - 1) * kTokenStep;
}

namespace {
WNDPROC proc_of(LONG token) {
    // Inverts AddressOf: 0x00401010 gives index 1; 0, values below the base or between steps, and
    // indexes past the list give null.
    if (token < kTokenBase || (token - kTokenBase) % kTokenStep) return nullptr;
    size_t i = static_cast<size_t>((token - kTokenBase) / kTokenStep);
    auto& p = procs();
    return i < p.size() ? p[i] : nullptr;
}
}  // namespace

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    if (index != GWL_WNDPROC) return 0;
    WindowRec* rec = find_rec(hwnd);
    // Internal windows cannot be re-hooked, and a hook must be a registered token, so a stored
    // hook can later be run by CallWindowProcA.
    if (!rec || rec->kind == Kind::Internal || !proc_of(value)) return 0;
    // The previous token goes back to the caller, which can restore it later as unhook_preview
    // does.
    LONG previous = rec->proc;
    rec->proc = value;
    return previous;
}

LRESULT CallWindowProcA(LONG proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC p = proc_of(proc);
    return p ? p(hwnd, msg, wParam, lParam) : 0;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowRec* rec = find_rec(hwnd);
    // Unknown and internal windows answer 0 and no procedure runs.
    if (!rec || rec->kind == Kind::Internal) return 0;
    return CallWindowProcA(rec->proc, hwnd, msg, wParam, lParam);
}

}  // namespace plat
