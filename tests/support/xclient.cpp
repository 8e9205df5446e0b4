/*
 * Wraps one Xlib connection for tests: windows found by WM_NAME, property reads, polling waits for
 * windows, maps, focus and the window manager, input faked through XTest, and screen shots as RGB
 * bytes. Queries about windows that may vanish install ignore_errors, then XSync before restoring
 * the old handler, so that any error for those requests arrives while it is in place. Actions end
 * with XSync, so the server has them before the method returns. watch_maps and maps_seen share
 * maps_, and wait_for_map relies on the StructureNotifyMask that create_window selects.
 */
#include "tests/support/xclient.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace testsupport {

// A null display makes XOpenDisplay use the DISPLAY variable; failure throws, so every object
// holds an open connection.
XClient::XClient(const char* display) {
    dpy_ = XOpenDisplay(display);
    if (!dpy_) throw std::runtime_error("cannot open display");
}

XClient::~XClient() {
    if (dpy_) XCloseDisplay(dpy_);
}

Window XClient::root() const { return DefaultRootWindow(dpy_); }

namespace {
// Reads WM_NAME; a window without one, or one that is gone, gives an empty string.
std::string name_of(Display* d, Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(d, w, &name) && name) {
        out = name;
        XFree(name);
    }
    return out;
}
// Returning here keeps Xlib's default handler, which ends the process, from running for errors on
// windows that have vanished.
int ignore_errors(Display*, XErrorEvent*) { return 0; }
}  // namespace

namespace {
// Looks at the root's children and one level below them, where a window manager's frame puts the
// client; a child that matches is not searched inside. Results follow XQueryTree's stacking order,
// bottom first.
std::vector<Window> windows_named(XClient& x, const std::string& name) {
    std::vector<Window> found;
    auto old = XSetErrorHandler(ignore_errors);
    for (Window w : x.children(x.root())) {
        if (name_of(x.dpy(), w) == name) {
            found.push_back(w);
            continue;
        }
        // A window manager's frame holds the client window.
        for (Window inner : x.children(w))
            if (name_of(x.dpy(), inner) == name) found.push_back(inner);
    }
    // Waits for all replies so that errors from the name queries come in under ignore_errors.
    XSync(x.dpy(), False);
    XSetErrorHandler(old);
    return found;
}
}  // namespace

// Gives an empty list when the window is gone.
std::vector<Window> XClient::children(Window w) {
    auto old = XSetErrorHandler(ignore_errors);
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy_, w, &r, &p, &kids, &n)) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return out;
}

// Gives 0 when the query fails, which callers' loops take as the end of the climb.
Window XClient::parent(Window w) {
    auto old = XSetErrorHandler(ignore_errors);
    Window r = 0, p = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &r, &p, &kids, &n)) p = 0;
    if (kids) XFree(kids);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return p;
}

Window XClient::find_window(const std::string& name) {
    std::vector<Window> found = windows_named(*this, name);
    return found.empty() ? 0 : found.front();
}

int XClient::count_windows(const std::string& name) {
    return static_cast<int>(windows_named(*this, name).size());
}

// The do-while checks at least once, even with a zero timeout; wait_for_viewable and
// wait_until_gone poll the same way every 20 ms.
Window XClient::wait_for_window(const std::string& name, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (Window w = find_window(name)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

Window XClient::wait_for_viewable(const std::string& name, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        Window w = find_window(name);
        if (w && is_viewable(w)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

bool XClient::wait_until_gone(const std::string& name, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (!find_window(name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// IsViewable needs the window and all its ancestors mapped; a window that is gone gives false.
bool XClient::is_viewable(Window w) {
    auto old = XSetErrorHandler(ignore_errors);
    XWindowAttributes a{};
    Status ok = XGetWindowAttributes(dpy_, w, &a);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return ok && a.map_state == IsViewable;
}

// Asks for up to 65536 32-bit units of data; only 8-bit data becomes text, so other formats give
// an empty string.
std::string XClient::property_text(Window w, const char* atom_name) {
    Atom atom = XInternAtom(dpy_, atom_name, False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    auto old = XSetErrorHandler(ignore_errors);
    if (XGetWindowProperty(dpy_, w, atom, 0, 65536, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 8) out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return out;
}

// Forgets earlier maps and asks for the root's substructure events, which report MapNotify for
// windows and frames that are the root's children; this replaces the client's earlier mask on the
// root.
void XClient::watch_maps() {
    maps_.clear();
    XSelectInput(dpy_, root(), SubstructureNotifyMask);
    XSync(dpy_, False);
}

// Adds to maps_ the MapNotify events queued since the last call and drops other substructure
// events, so the list covers everything since watch_maps.
std::vector<Window> XClient::maps_seen() {
    XSync(dpy_, False);
    XEvent ev;
    while (XCheckWindowEvent(dpy_, root(), SubstructureNotifyMask, &ev))
        if (ev.type == MapNotify) maps_.push_back(ev.xmap.window);
    return maps_;
}

// Xlib hands 32-bit data back as an array of long, so the cast to unsigned long matches it; at
// most 1024 values are read.
std::vector<unsigned long> XClient::property_values(Window w, const char* atom_name) {
    Atom atom = XInternAtom(dpy_, atom_name, False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    auto old = XSetErrorHandler(ignore_errors);
    if (XGetWindowProperty(dpy_, w, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 32) out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        XFree(data);
    }
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return out;
}

// Atoms the server cannot name are skipped.
std::vector<std::string> XClient::atom_names(Window w, const char* atom_name) {
    std::vector<std::string> names;
    for (unsigned long a : property_values(w, atom_name)) {
        char* name = XGetAtomName(dpy_, static_cast<Atom>(a));
        if (!name) continue;
        names.emplace_back(name);
        XFree(name);
    }
    return names;
}

// WM_DELETE_WINDOW is announced so that a window manager or send_close can ask it to close, and
// StructureNotifyMask is what wait_for_map reads. When mapping, it waits up to 10 s for the
// MapNotify and goes on whether or not it came.
Window XClient::create_window(const std::string& name, int x, int y, int w, int h, bool map) {
    Window win = XCreateSimpleWindow(dpy_, root(), x, y, w, h, 0, 0, 0x336699);
    XStoreName(dpy_, win, name.c_str());
    Atom del = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy_, win, &del, 1);
    XSelectInput(dpy_, win, StructureNotifyMask);
    if (map) {
        XMapRaised(dpy_, win);
        wait_for_map(win, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    XSync(dpy_, False);
    return win;
}

// Drains the window's structure events and drops all but a MapNotify; poll wakes when the server
// sends anything or after 20 ms, whichever comes first.
bool XClient::wait_for_map(Window w, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        XEvent ev;
        while (XCheckWindowEvent(dpy_, w, StructureNotifyMask, &ev))
            if (ev.type == MapNotify) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Back as soon as the server says anything: callers act at once on
        // the map, as a blocking wait would.
        pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&fd, 1, 20);
    }
}

// A killed window manager can leave _NET_SUPPORTING_WM_CHECK on the root, so the window it names
// must still exist for this to be true.
bool XClient::window_manager_running() {
    Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(dpy_, root(), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        w = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    if (!w) return false;
    auto old = XSetErrorHandler(ignore_errors);
    XWindowAttributes a{};
    const bool alive = XGetWindowAttributes(dpy_, w, &a) != 0;
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return alive;
}

bool XClient::wait_for_window_manager(bool running, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (window_manager_running() != running) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One deadline covers both phases. Each probe is made unmapped, then mapped, so a window manager
// with substructure redirect receives the map request; its MapNotify shows the manager handled it,
// and each probe gets at most 1 s before a new one is tried.
bool XClient::wait_for_window_manager_to_map(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    if (!wait_for_window_manager(true, timeout)) return false;
    // Ready once it maps a probe window; a request it dropped is made again.
    for (;;) {
        Window probe = create_window("window manager probe", 0, 0, 1, 1, false);
        XMapWindow(dpy_, probe);
        const bool mapped = wait_for_map(probe, std::min(end, std::chrono::steady_clock::now() + std::chrono::seconds(1)));
        destroy_window(probe);
        if (mapped) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

// Asks the window manager to change desktops and does not wait for it.
void XClient::switch_desktop(long desktop) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = root();
    ev.xclient.message_type = XInternAtom(dpy_, "_NET_CURRENT_DESKTOP", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = desktop;
    XSendEvent(dpy_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(dpy_, False);
}

// _NET_REQUEST_FRAME_EXTENTS on an unmapped probe is answered by the window manager setting
// _NET_FRAME_EXTENTS on it, which arrives as a PropertyNotify; other property changes on the probe
// are passed over.
bool XClient::wait_for_window_manager_to_catch_up(std::chrono::milliseconds timeout) {
    const Atom extents = XInternAtom(dpy_, "_NET_FRAME_EXTENTS", False);
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Asked again each second: one that has just started may drop a request
    // (an answer to a later one proves as much).
    for (;;) {
        const Window probe = XCreateSimpleWindow(dpy_, root(), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(dpy_, probe, PropertyChangeMask);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = probe;
        ev.xclient.message_type = XInternAtom(dpy_, "_NET_REQUEST_FRAME_EXTENTS", False);
        ev.xclient.format = 32;
        XSendEvent(dpy_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(dpy_, False);
        const auto round_end = std::min(end, std::chrono::steady_clock::now() + std::chrono::seconds(1));
        bool answered = false;
        while (!answered) {
            XEvent got;
            while (!answered && XCheckWindowEvent(dpy_, probe, PropertyChangeMask, &got))
                answered = got.xproperty.atom == extents;
            if (answered || std::chrono::steady_clock::now() >= round_end) break;
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        destroy_window(probe);
        if (answered) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

void XClient::destroy_window(Window w) {
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
}

// With RevertToParent, the focus moves to the parent if w becomes unviewable.
void XClient::focus(Window w) {
    XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
    XSync(dpy_, False);
}

// True when the focus is w or any window below it, found by climbing from the focused window
// towards the root.
bool XClient::focus_inside(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    for (Window f = focus; f && f != root(); f = parent(f))
        if (f == w) return true;
    return false;
}

bool XClient::wait_for_focus_inside(Window w, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!focus_inside(w)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// An empty event mask sends the message to the client that created w, as WM_DELETE_WINDOW closes
// expect.
void XClient::send_close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XSync(dpy_, False);
}

// Shift is pressed before the key and released after it, so the key is read on its shifted level.
void XClient::key(unsigned long keysym, bool with_shift) {
    KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
    KeyCode code = XKeysymToKeycode(dpy_, keysym);
    if (with_shift) XTestFakeKeyEvent(dpy_, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (with_shift) XTestFakeKeyEvent(dpy_, shift, False, CurrentTime);
    XSync(dpy_, False);
}

namespace {
// Code points of UTF-8 text (bytes that start no valid sequence stand alone).
std::vector<unsigned long> code_points(const std::string& utf8) {
    // Lead bytes choose the count of continuation bytes and keep their low bits. For "é", bytes C3
    // A9: C3 gives extra 1 and 0x03, then (0x03 << 6) | 0x29 gives 0xE9. A sequence cut short by
    // the end of the text gives the bits read so far.
    std::vector<unsigned long> out;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        unsigned long cp = extra ? c & (0x3F >> extra) : c;
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
        out.push_back(cp);
    }
    return out;
}

// A key code that carries no symbol, bound to the keysym on both levels.
KeyCode bind_spare_key(Display* d, KeySym ks) {
    // Scans from the highest key code down for one with NoSymbol on every level, then binds the
    // keysym to its first two levels so it types with or without Shift; it throws when every key
    // code carries a symbol.
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    KeyCode spare = 0;
    for (int k = max; k >= min && !spare; --k) {
        bool empty = true;
        for (int j = 0; j < per; ++j) empty = empty && map[(k - min) * per + j] == NoSymbol;
        if (empty) spare = static_cast<KeyCode>(k);
    }
    XFree(map);
    if (!spare) throw std::runtime_error("no spare key code to type with");
    KeySym both[2] = {ks, ks};
    XChangeKeyboardMapping(d, spare, 2, both, 1);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return spare;
}
}  // namespace

void XClient::type(const std::string& utf8) {
    for (unsigned long cp : code_points(utf8)) {
        // Keysyms equal the code point for printable Latin-1 (0x20 to 0x7E and 0xA0 to 0xFF);
        // other code points use X's Unicode keysyms, so U+015F becomes 0x0100015F.
        const KeySym ks = (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF) ? cp : 0x01000000 | cp;
        KeyCode code = XKeysymToKeycode(dpy_, ks);
        if (!code) code = bind_spare_key(dpy_, ks);
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(dpy_, code, 1, &per);
        // Shift is used only when the symbol sits on the second level and not the first: 'A' on a
        // key mapped [a, A] gives syms[0] = a and syms[1] = A, so it is typed shifted.
        const bool shift = syms && syms[0] != ks && per > 1 && syms[1] == ks;
        if (syms) XFree(syms);
        key(ks, shift);
    }
}

void XClient::press(const std::vector<unsigned long>& keysyms) {
    // Pressed in the given order and held, until release lets them go in reverse, so modifiers
    // listed first are released last.
    for (unsigned long ks : keysyms) XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, ks), True, CurrentTime);
    XSync(dpy_, False);
}

void XClient::release(const std::vector<unsigned long>& keysyms) {
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, *it), False, CurrentTime);
    XSync(dpy_, False);
}

void XClient::move_pointer(int x, int y) {
    // Screen -1 moves the pointer on the current screen, to root coordinates.
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
}

void XClient::click(int button) {
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    XSync(dpy_, False);
}

// Takes red, green and blue from bits 16 to 23, 8 to 15 and 0 to 7 of the pixel; a failed read,
// such as outside the screen, gives a default Rgb.
Rgb XClient::pixel(int x, int y) {
    XImage* img = XGetImage(dpy_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return {};
    unsigned long p = XGetPixel(img, 0, 0);
    Rgb out{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
            static_cast<int>(p & 0xFF)};
    XDestroyImage(img);
    return out;
}

// Rows are packed as width × 3 bytes, top first, sized from the root's attributes at the call; on
// a failed read the vector is empty and width and height are not set.
std::vector<std::uint8_t> XClient::grab(int* width, int* height) {
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, root(), &a);
    XImage* img = XGetImage(dpy_, root(), 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    std::vector<std::uint8_t> out;
    if (!img) return out;
    out.resize(static_cast<size_t>(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
            out[i] = (p >> 16) & 0xFF;
            out[i + 1] = (p >> 8) & 0xFF;
            out[i + 2] = p & 0xFF;
        }
    XDestroyImage(img);
    *width = a.width;
    *height = a.height;
    return out;
}

std::vector<std::uint8_t> XClient::grab() {
    int w = 0, h = 0;
    return grab(&w, &h);
}

// Grabs every 150 ms until two in a row match; when the timeout passes first, the last grab is
// given even though it was still changing.
std::vector<std::uint8_t> XClient::settled_grab(std::chrono::milliseconds timeout) {
    // A loaded machine may still be drawing what was asked for: wait until
    // two grabs a little apart are the same.
    auto last = grab();
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        auto now = grab();
        if (now == last) return now;
        last = std::move(now);
    }
    return last;
}

void XClient::sync() { XSync(dpy_, False); }

// Gives the position of w's origin in root coordinates; width and height are written even on
// failure, as 0 from the zeroed attributes, and false means the window could not be queried.
bool XClient::geometry(Window w, int* x, int* y, int* width, int* height) {
    auto old = XSetErrorHandler(ignore_errors);
    XWindowAttributes a{};
    Window child;
    bool ok = XGetWindowAttributes(dpy_, w, &a) &&
              XTranslateCoordinates(dpy_, w, root(), 0, 0, x, y, &child);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    *width = a.width;
    *height = a.height;
    return ok;
}

}  // namespace testsupport
