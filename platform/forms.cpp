// Forms: loading makes the windows, showing maps and activates, unloading
// destroys them; geometry in twips.
#include "platform/detail/core.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/app.h"
#include "platform/failure.h"
#include "platform/user32.h"

namespace plat {
namespace detail {

namespace {
// The form last passed to activate_form; forget_active clears it when that form is torn down, so
// it never points at an unloaded form.
Form* g_active = nullptr;

// Makes an int pixel coordinate from a float: NaN gives 0, and anything else is clamped to ±32000
// and rounded, so 1e9 gives 32000 and 12.5 gives 13.
int clamp_coord(double v) {
    if (!(v == v)) return 0;  // NaN
    return static_cast<int>(std::lround(std::clamp(v, -32000.0, 32000.0)));
}
// Like clamp_coord, but a size has 0 as its floor: -5.0 gives 0.
int clamp_size(double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 32000.0)));
}
// Twips per pixel as the Screen reports them; twips divided by these give pixels.
float tppx() { return Screen.TwipsPerPixelX(); }
float tppy() { return Screen.TwipsPerPixelY(); }

// Records the X size we asked for, so that its echo is not taken for a change.
void expect_size(WindowRec* rec, int w, int h) {
    // X windows are at least 1 x 1, so the requested size and the current outer size (client plus
    // a border on each side) are compared as X sees them.
    int xw = std::max(1, w), xh = std::max(1, h);
    int ow = std::max(1, rec->cw + 2 * rec->border), oh = std::max(1, rec->ch + 2 * rec->border);
    // No change and nothing pending: an echo of this size already matches the current outer size
    // in set_client_size, so nothing needs recording.
    if (xw == ow && xh == oh && rec->expected_sizes.empty()) return;
    // Echoes that never come must not grow the list: the oldest is dropped, so it holds at most 65
    // sizes.
    if (rec->expected_sizes.size() > 64) rec->expected_sizes.erase(rec->expected_sizes.begin());
    rec->expected_sizes.emplace_back(xw, xh);
}

// True while X calls on the record's window make sense: the record exists, its window is not gone
// and the program is not ending.
bool live(WindowRec* rec) { return rec && !rec->gone && !ending(); }

// Style 0 drops every decoration; style 1 or a missing button limits functions and decorations to
// the bits listed; any other style with both buttons sets no hints and leaves the window manager's
// default. BorderStyle 1 with both buttons gets functions 4|32|8|16 and decorations 2|8|16|32|64,
// with no resize.
void set_form_motif_hints(WindowRec* rec, Form& f) {
    if (f.BorderStyle == 0) {
        // No decorations, and no window menu: nothing to move, resize,
        // minimise or close it with.
        set_motif_hints(rec->win, 1 | 2, 0, 0);
    } else if (f.BorderStyle == 1 || !f.MaxButton || !f.MinButton) {
        long functions = 4 | 32;       // move, close
        long decorations = 2 | 8 | 16;  // border, title, menu
        if (f.BorderStyle != 1) {
            functions |= 2;  // resize
            decorations |= 4;
        }
        if (f.MinButton) {
            functions |= 8;
            decorations |= 32;
        }
        if (f.MaxButton) {
            functions |= 16;
            decorations |= 64;
        }
        set_motif_hints(rec->win, 1 | 2, functions, decorations);
    }
}

// Position hints are set only when the caller placed the form, so the window manager keeps that
// spot; for BorderStyle 1 the minimum and maximum both equal the client size, which pins it.
// Nothing is set if the hints cannot be allocated.
void set_normal_hints(WindowRec* rec, Form& f, bool placed) {
    XSizeHints* h = XAllocSizeHints();
    if (!h) return;
    if (placed) {
        h->flags |= USPosition | PPosition;
        h->x = rec->x;
        h->y = rec->y;
    }
    if (f.BorderStyle == 1) {
        h->flags |= PMinSize | PMaxSize;
        h->min_width = h->max_width = std::max(1, rec->cw);
        h->min_height = h->max_height = std::max(1, rec->ch);
    }
    XSetWMNormalHints(display(), rec->win, h);
    XFree(h);
}

// Puts the decoded icon into _NET_WM_ICON as width, height, then one ARGB value per pixel; a
// decoding failure is dropped by skip, so the form still loads, only without an icon.
void set_icon(WindowRec* rec, Form& f) {
    if (f.Icon.empty()) return;
    skip([&] {
        Image img = f.Icon.decode();
        if (img.width <= 0 || img.height <= 0) return;
        std::vector<unsigned long> data;
        data.reserve(2 + static_cast<size_t>(img.width) * img.height);
        data.push_back(static_cast<unsigned long>(img.width));
        data.push_back(static_cast<unsigned long>(img.height));
        const int ch = img.channels;
        // Each pixel takes ch bytes, and a trailing partial pixel is left out. An RGBA pixel (10,
        // 20, 30, 128) becomes 0x800A141E; without a fourth channel alpha is 255.
        for (size_t i = 0; i + ch <= img.pixels.size(); i += static_cast<size_t>(ch)) {
            unsigned long a = ch == 4 ? img.pixels[i + 3] : 255;
            data.push_back((a << 24) | (static_cast<unsigned long>(img.pixels[i]) << 16) |
                           (static_cast<unsigned long>(img.pixels[i + 1]) << 8) | img.pixels[i + 2]);
        }
        // Xlib takes format-32 property data as an array of unsigned long, whatever its width,
        // which is why data holds unsigned long.
        XChangeProperty(display(), rec->win, atoms().net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
    });
}

// Out of the taskbar and the pager when the form or the application says so.
void apply_skip_bar(WindowRec* rec, const Form& f) {
    // Both hints follow the same rule, so a form is in both the taskbar and the pager or in
    // neither.
    const bool skip_bar = !f.ShowInTaskbar || !App.TaskVisible();
    set_wm_state(rec, atoms().net_wm_state_skip_taskbar, skip_bar);
    set_wm_state(rec, atoms().net_wm_state_skip_pager, skip_bar);
}

// Runs before the window is mapped, so set_wm_state writes the _NET_WM_STATE property directly.
// WindowState 2 asks for fullscreen on a borderless form and for maximising both ways otherwise.
void initial_wm_state(WindowRec* rec, Form& f) {
    const Atoms& a = atoms();
    if (f.WindowState == 2) {
        if (f.BorderStyle == 0) {
            set_wm_state(rec, a.net_wm_state_fullscreen, true);
        } else {
            set_wm_state(rec, a.net_wm_state_max_vert, true);
            set_wm_state(rec, a.net_wm_state_max_horz, true);
        }
    }
    apply_skip_bar(rec, f);
}

void create_box_window(PictureBox& box, WindowRec* prec);

// Stored order is stacking order, the first on top.
void restack_boxes(const Container& c) {
    std::vector<Window> stack;
    for (PictureBox* b : c.picture_boxes())
        if (b->hWnd()) stack.push_back(to_window(b->hWnd()));
    if (stack.size() > 1) XRestackWindows(display(), stack.data(), static_cast<int>(stack.size()));
}

// Recurses through create_box_window, so nested boxes get windows depth first, and each level is
// restacked once its boxes exist.
void create_boxes(Container& c, WindowRec* crec) {
    for (PictureBox* b : c.picture_boxes()) create_box_window(*b, crec);
    restack_boxes(c);
}

// Left, Top, Width and Height are in the parent's scale. The position is offset by the parent's
// border because the child lies inside the border the parent draws; width and height are the box's
// outer size, its own border included.
void box_pixels(PictureBox& box, WindowRec* prec, int* x, int* y, int* w, int* h) {
    Container& parent = box.parent();
    int b = prec ? prec->border : 0;
    *x = clamp_coord(parent.to_pixels_x(box.Left())) + b;
    *y = clamp_coord(parent.to_pixels_y(box.Top())) + b;
    *w = clamp_size(parent.to_pixels_x(box.Width()));
    *h = clamp_size(parent.to_pixels_y(box.Height()));
}

// X has no empty windows: a box without area stands as a 1 x 1 window, which
// is kept unmapped so that nothing shows, least of all at the top level.
void map_box_window(WindowRec* rec, bool visible, int w, int h) {
    // rec->mapped mirrors what was last asked of X, so a repeated call with the same outcome sends
    // nothing.
    const bool show = visible && w > 0 && h > 0;
    if (show == rec->mapped) return;
    if (show)
        XMapWindow(display(), rec->win);
    else
        XUnmapWindow(display(), rec->win);
    rec->mapped = show;
}

// The parent's record must exist, since its window becomes the X parent. BorderStyle 1 gives a
// 2-pixel border, so a 100 x 50 box has a 96 x 46 client area. The record is linked to the box
// before the inner boxes are made, and the window is mapped only after them.
void create_box_window(PictureBox& box, WindowRec* prec) {
    int x, y, w, h;
    box_pixels(box, prec, &x, &y, &w, &h);
    Window win = create_window(prec->win, x, y, w, h, false);
    WindowRec* rec = add_rec(win, Kind::Box);
    rec->box = &box;
    rec->form = &box.owner_form();
    rec->container = &box;
    rec->x = x;
    rec->y = y;
    rec->border = WindowRec::box_border(box) == 1 ? 2 : 0;
    rec->cw = std::max(0, w - 2 * rec->border);
    rec->ch = std::max(0, h - 2 * rec->border);
    WindowRec::rec_of(box) = rec;
    if (WindowRec::box_pointer(box) == 99) XDefineCursor(display(), win, blank_cursor());
    create_boxes(box, rec);
    map_box_window(rec, WindowRec::box_visible(box), w, h);
}

// The X window is destroyed only while it still exists and the program is not ending; callers
// remove the record either way.
void destroy_window_quietly(WindowRec* rec) {
    if (!rec->gone && !ending()) {
        XErrorTrap trap;
        XDestroyWindow(display(), rec->win);
    }
}

// Removes the form's windows and records; raises nothing.
void teardown(Form& f) {
    // Box windows go before the form's window, inner before outer; then the record, the timers,
    // the form's entry in loaded_forms and, if it is the active form, that too.
    for (PictureBox* b : f.picture_boxes()) destroy_box_windows(*b);
    WindowRec*& rec = WindowRec::rec_of(f);
    if (rec) {
        destroy_window_quietly(rec);
        remove_rec(rec->win);
        rec = nullptr;
    }
    stop_form_timers(f);
    auto& lf = loaded_forms();
    lf.erase(std::remove(lf.begin(), lf.end(), &f), lf.end());
    forget_active(&f);
}

// Does nothing before Load. Twips become pixels through the Screen's scale; a fixed-size form's
// hints are sent again so that the size they pin follows the new one.
void apply_form_geometry(Form& f) {
    WindowRec* rec = WindowRec::rec_of(f);
    if (!rec) return;
    int x = clamp_coord(f.Left() / tppx()), y = clamp_coord(f.Top() / tppy());
    int w = clamp_size(f.Width() / tppx()), h = clamp_size(f.Height() / tppy());
    if (live(rec)) {
        expect_size(rec, w, h);
        XMoveResizeWindow(display(), rec->win, x, y, static_cast<unsigned>(std::max(1, w)),
                          static_cast<unsigned>(std::max(1, h)));
        if (f.BorderStyle == 1 && have_window_manager()) set_normal_hints(rec, f, true);
    }
    rec->x = x;
    rec->y = y;
    float keep_w = f.Width(), keep_h = f.Height();
    // Sends WM_SIZE synchronously, and its handler may unload or reload the form, hence the check
    // below that the form still has the same record.
    set_client_size(rec, w, h, false);
    // Our own change keeps the twips asked for, not their pixel rounding.
    if (WindowRec::rec_of(f) == rec && rec->cw == w && rec->ch == h) {
        WindowRec::form_width(f) = keep_w;
        WindowRec::form_height(f) = keep_h;
    }
}
}  // namespace

std::vector<Form*>& loaded_forms() {
    // Never destroyed: global forms outlive function statics at exit.
    static auto* forms = new std::vector<Form*>;
    return *forms;
}

Form* active_form() { return g_active; }

void forget_active(Form* f) {
    if (g_active == f) g_active = nullptr;
}

// Does nothing for an unloaded form, for the form already active, or while ending. g_active
// changes before either message, so both handlers see the new active form: the previous form gets
// WM_ACTIVATE 0 with the new handle, the new form gets 1 with the previous handle or 0.
void activate_form(Form* f) {
    if (ending() || !f || !f->Loaded() || f == g_active) return;
    Form* previous = g_active;
    g_active = f;
    if (previous && previous->Loaded())
        SendMessageA(previous->hWnd(), WM_ACTIVATE, 0, f->hWnd());
    // The first handler may have unloaded f, activated another form or ended the program.
    if (!ending() && f->Loaded() && g_active == f)
        SendMessageA(f->hWnd(), WM_ACTIVATE, 1, previous ? previous->hWnd() : 0);
}

// w and h are client sizes from our own code, but outer sizes when from_server is true.
void set_client_size(WindowRec* rec, int w, int h, bool from_server) {
    if (from_server) {
        // Echoes come in the order asked: a match is consumed with every older entry and changes
        // nothing. Any other size means the server went its own way, so the whole list is dropped.
        auto& e = rec->expected_sizes;
        for (size_t i = 0; i < e.size(); ++i) {
            if (e[i].first == w && e[i].second == h) {
                e.erase(e.begin(), e.begin() + static_cast<long>(i) + 1);
                return;
            }
        }
        e.clear();
        // A size equal to the current outer one changes nothing. Otherwise the borders come off:
        // with border 2 a reported 104 x 54 gives a 100 x 50 client area.
        if (std::max(1, rec->cw + 2 * rec->border) == w && std::max(1, rec->ch + 2 * rec->border) == h)
            return;
        w -= 2 * rec->border;
        h -= 2 * rec->border;
        if (w < 0) w = 0;
        if (h < 0) h = 0;
    }
    if (rec->cw == w && rec->ch == h) return;
    rec->cw = w;
    rec->ch = h;
    // A form's stored width and height follow, in twips; a box keeps its own.
    if (rec->kind == Kind::Form && rec->form) {
        WindowRec::form_width(*rec->form) = static_cast<float>(w) * tppx();
        WindowRec::form_height(*rec->form) = static_cast<float>(h) * tppy();
    }
    // A size from the server is queued for the message loop; our own change is sent at once, so
    // its handler runs before the caller goes on.
    if (from_server)
        post_message(rec->win, WM_SIZE, 0, make_lparam(w, h), 0);
    else
        SendMessageA(to_hwnd(rec->win), WM_SIZE, 0, make_lparam(w, h));
}

// At 15 twips per pixel a Left of 1003 is pixel 67; a reported x of 67 keeps 1003, while one of 70
// makes it 1050.
void note_form_position(WindowRec* rec) {
    Form& f = *rec->form;
    // Keep the twips asked for unless the pixels really differ.
    if (clamp_coord(f.Left() / tppx()) != rec->x) WindowRec::form_left(f) = static_cast<float>(rec->x) * tppx();
    if (clamp_coord(f.Top() / tppy()) != rec->y) WindowRec::form_top(f) = static_cast<float>(rec->y) * tppy();
}

// Depth first, so the window and record of every inner box go before the box's own.
void destroy_box_windows(PictureBox& box) {
    for (PictureBox* inner : box.picture_boxes()) destroy_box_windows(*inner);
    WindowRec*& rec = WindowRec::rec_of(box);
    if (!rec) return;
    destroy_window_quietly(rec);
    remove_rec(rec->win);
    rec = nullptr;
}

// A failed query of the root window or an unchanged size returns at once.
void follow_screen_size() {
    Display* dpy = display();
    Window root_ret = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    {
        XErrorTrap trap;
        if (!XGetGeometry(dpy, root(), &root_ret, &x, &y, &w, &h, &border, &depth) || trap.failed()) return;
    }
    // Xlib's copy of the screen's size, which everything here reads, is
    // brought up to date as the RandR library would; the millimetres follow
    // so that the dots per inch stay as they were.
    ::Screen* s = ScreenOfDisplay(dpy, screen());
    const int sw = static_cast<int>(w), sh = static_cast<int>(h);
    if (sw == s->width && sh == s->height) return;
    // A 1920-pixel screen of 508 mm that grows to 2560 pixels becomes 677 mm.
    if (s->width > 0) s->mwidth = static_cast<int>(std::lround(static_cast<double>(s->mwidth) * sw / s->width));
    if (s->height > 0) s->mheight = static_cast<int>(std::lround(static_cast<double>(s->mheight) * sh / s->height));
    s->width = sw;
    s->height = sh;
    // Iterates over a copy because Move sends WM_SIZE, whose handler may load or unload forms;
    // only live forms with WindowState 2 are stretched over the new screen.
    for (Form* f : std::vector<Form*>(loaded_forms())) {
        WindowRec* rec = WindowRec::rec_of(*f);
        if (!live(rec) || f->WindowState != 2) continue;
        f->Move(0, 0, static_cast<float>(sw) * tppx(), static_cast<float>(sh) * tppy());
    }
    keep_input_held();
    XFlush(dpy);
}

// The request is noted before it is made, and it carries CurrentTime rather than an event's time.
void set_focus_to(Window w) {
    note_focus_request(w);
    XErrorTrap trap;
    XSetInputFocus(display(), w, RevertToParent, CurrentTime);
    trap.failed();
}

namespace {
// A client message about one of our windows, sent to the window manager
// through the root window.
void send_to_window_manager(Window w, Atom type, long l0, long l1, long l3) {
    // EWMH window managers take such client messages on the root window with these masks;
    // data.l[2] and data.l[4] stay 0.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[3] = l3;
    XSendEvent(display(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}
}  // namespace

// A viewable window under a window manager is changed by message: action 1 adds, 0 removes, and
// data.l[3] = 1 marks an application's request. Otherwise the property itself is edited.
void set_wm_state(WindowRec* rec, Atom state, bool on) {
    Display* dpy = display();
    const Atoms& a = atoms();
    if (rec->viewable && have_window_manager()) {
        send_to_window_manager(rec->win, a.net_wm_state, on ? 1 : 0, static_cast<long>(state), 1);
        return;
    }
    // Not mapped yet: the property itself is the request.
    std::vector<Atom> states;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    {
        XErrorTrap trap;
        // Up to 64 states are read; a missing or malformed property counts as none.
        if (XGetWindowProperty(dpy, rec->win, a.net_wm_state, 0, 64, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32) {
            auto* list = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) states.push_back(static_cast<Atom>(list[i]));
        }
        if (data) XFree(data);
    }
    // Adding a state already there or removing one that is absent leaves the list as it was, so no
    // state appears twice.
    auto it = std::find(states.begin(), states.end(), state);
    if (on && it == states.end()) states.push_back(state);
    if (!on && it != states.end()) states.erase(it);
    std::vector<unsigned long> out(states.begin(), states.end());
    XChangeProperty(dpy, rec->win, a.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()));
}

namespace {
// _NET_WM_DESKTOP: 0xFFFFFFFF is every desktop.
void set_desktop(WindowRec* rec, unsigned long desktop) {
    if (rec->viewable && have_window_manager()) {
        send_to_window_manager(rec->win, atoms().net_wm_desktop, static_cast<long>(desktop), 1, 0);
        return;
    }
    XChangeProperty(display(), rec->win, atoms().net_wm_desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&desktop), 1);
}

// Desktop 0 when the root window has no valid _NET_CURRENT_DESKTOP.
unsigned long current_desktop() {
    Atom type;
    int format;
    unsigned long count, after, desktop = 0;
    unsigned char* data = nullptr;
    XErrorTrap trap;
    if (XGetWindowProperty(display(), root(), atoms().net_current_desktop, 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        desktop = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return desktop;
}
}  // namespace

// A topmost window stays in sight when the desktop is switched too.
void make_topmost(WindowRec* rec) {
    // The raise happens even without a window manager or on an unmanaged window; the hints go only
    // to a managed one.
    raise_in_front(rec);
    if (!have_window_manager() || rec->unmanaged) return;
    set_wm_state(rec, atoms().net_wm_state_above, true);
    set_wm_state(rec, atoms().net_wm_state_sticky, true);
    set_desktop(rec, 0xFFFFFFFFul);
}

// The window goes to the desktop shown now, not to the one it was on before make_topmost.
void end_topmost(WindowRec* rec) {
    if (!have_window_manager() || rec->unmanaged) return;
    set_wm_state(rec, atoms().net_wm_state_above, false);
    set_wm_state(rec, atoms().net_wm_state_sticky, false);
    set_desktop(rec, current_desktop());
}

// Sets the taskbar and pager hints again on every live loaded form.
void apply_taskbar_state() {
    for (Form* f : loaded_forms()) {
        WindowRec* rec = WindowRec::rec_of(*f);
        if (!live(rec)) continue;
        apply_skip_bar(rec, *f);
    }
    XFlush(display());
}

// Format 8, typed UTF8_STRING: the bytes of text are stored as given.
void set_utf8_property(Window w, Atom prop, const std::string& text) {
    XChangeProperty(display(), w, prop, atoms().utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

void set_window_title(Window w, const std::string& title) {
    // WM_NAME as plain text (what other programs compare), _NET_WM_NAME as UTF-8.
    XChangeProperty(display(), w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    set_utf8_property(w, atoms().net_wm_name, title);
}

}  // namespace detail

using namespace detail;

// --- containers ------------------------------------------------------------------
Container::~Container() = default;

namespace {
// Declared here because ScaleWidth and ScaleHeight use them before their definitions.
int client_px_w(const Container& c);
int client_px_h(const Container& c);
}  // namespace

// The client area's pixel size converted to the container's own scale.
float Container::ScaleWidth() const { return from_pixels_x(static_cast<float>(client_px_w(*this))); }
float Container::ScaleHeight() const { return from_pixels_y(static_cast<float>(client_px_h(*this))); }

// A repaint is asked only for a real change on a window that exists; without a window the colour
// is just stored.
void Container::BackColor(Color c) {
    if (c == back_color_) return;
    back_color_ = c;
    if (rec_ && !rec_->gone) request_paint(rec_->win);
}

HWND Container::hWnd() const { return rec_ ? to_hwnd(rec_->win) : 0; }

// In pixel scale units pass through; any other scale mode is taken as twips.
float Container::to_pixels_x(float units) const {
    return scale_mode_ == ScalePixels ? units : units / Screen.TwipsPerPixelX();
}
float Container::to_pixels_y(float units) const {
    return scale_mode_ == ScalePixels ? units : units / Screen.TwipsPerPixelY();
}
float Container::from_pixels_x(float px) const {
    return scale_mode_ == ScalePixels ? px : px * Screen.TwipsPerPixelX();
}
float Container::from_pixels_y(float px) const {
    return scale_mode_ == ScalePixels ? px : px * Screen.TwipsPerPixelY();
}

namespace {
// With a window, the record's client width. Without one, a form converts its width from twips, and
// a box takes its outer width in pixels less 4 for BorderStyle 1, matching the 2-pixel border
// create_box_window gives it.
int client_px_w(const Container& c) {
    if (c.hWnd()) return find_rec(c.hWnd())->cw;
    if (auto* f = dynamic_cast<const Form*>(&c)) return std::max(0, static_cast<int>(std::lround(f->Width() / Screen.TwipsPerPixelX())));
    auto* b = dynamic_cast<const PictureBox*>(&c);
    int w = static_cast<int>(std::lround(b->parent().to_pixels_x(b->Width())));
    return std::max(0, w - (b->BorderStyle() == 1 ? 4 : 0));
}
int client_px_h(const Container& c) {
    if (c.hWnd()) return find_rec(c.hWnd())->ch;
    if (auto* f = dynamic_cast<const Form*>(&c)) return std::max(0, static_cast<int>(std::lround(f->Height() / Screen.TwipsPerPixelY())));
    auto* b = dynamic_cast<const PictureBox*>(&c);
    int h = static_cast<int>(std::lround(b->parent().to_pixels_y(b->Height())));
    return std::max(0, h - (b->BorderStyle() == 1 ? 4 : 0));
}
}  // namespace

// --- forms -------------------------------------------------------------------------
Form::Form() {
    // A new form's client area: 320 x 240 pixels at 96 dots per inch.
    width_ = 4800;
    height_ = 3600;
}

// Tears down a form that is still loaded without raising Form_Unload or Form_Terminate.
Form::~Form() {
    if (rec_) teardown(*this);
}

float Form::Left() const { return left_; }
float Form::Top() const { return top_; }
float Form::Width() const { return width_; }
float Form::Height() const { return height_; }

// Each setter stores its value and applies it at once; Move sets all four and applies them in one
// step.
void Form::Left(float twips) {
    left_ = twips;
    apply_form_geometry(*this);
}
void Form::Top(float twips) {
    top_ = twips;
    apply_form_geometry(*this);
}
void Form::Width(float twips) {
    width_ = twips;
    apply_form_geometry(*this);
}
void Form::Height(float twips) {
    height_ = twips;
    apply_form_geometry(*this);
}
void Form::Move(float left, float top, float width, float height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    apply_form_geometry(*this);
}

// True while the window is meant to be mapped, whether or not the server shows it yet.
bool Form::Visible() const { return rec_ && rec_->mapped; }

// Does nothing when already loaded or ending, and throws Failure before the display is open. The
// window is made but not mapped; Show maps it.
void Load(Form& form) {
    if (form.Loaded() || ending()) return;
    if (!started()) throw Failure("the display is not open");
    Display* dpy = display();
    int x = clamp_coord(form.left_ / tppx()), y = clamp_coord(form.top_ / tppy());
    int w = clamp_size(form.width_ / tppx()), h = clamp_size(form.height_ / tppy());
    // While the screen saver holds the desktop, a borderless form is one no
    // window manager may iconify, move to another desktop or hide.
    bool override_redirect = form.BorderStyle == 0 && (!have_window_manager() || input_hold_wanted());
    Window win = create_window(root(), x, y, w, h, override_redirect);
    // The record is linked to the form before any property or box is set, since later steps reach
    // the form through it.
    WindowRec* rec = add_rec(win, Kind::Form);
    rec->unmanaged = override_redirect;
    rec->form = &form;
    rec->container = &form;
    rec->x = x;
    rec->y = y;
    rec->cw = w;
    rec->ch = h;
    form.rec_ = rec;

    set_window_title(win, form.Caption);
    Atom protocols[] = {atoms().wm_delete_window};
    XSetWMProtocols(dpy, win, protocols, 1);
    XWMHints* hints = XAllocWMHints();
    if (hints) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(dpy, win, hints);
        XFree(hints);
    }
    set_form_motif_hints(rec, form);
    // Only a nonzero Left or Top counts as placed; a form at (0, 0) is left for the window manager
    // to place.
    set_normal_hints(rec, form, form.left_ != 0 || form.top_ != 0);
    set_icon(rec, form);
    initial_wm_state(rec, form);
    apply_cursor(rec);
    create_boxes(form, rec);

    // The form is listed and its timers started before Form_Load, so the handler finds it loaded.
    loaded_forms().push_back(&form);
    start_form_timers(form);
    XFlush(dpy);
    form.Form_Load();
}

// Form_Unload may set cancel, unload the form itself or end the program, and each of these stops
// the unload. Form_Terminate comes after the windows are gone.
void Unload(Form& form) {
    if (!form.Loaded() || ending()) return;
    std::int16_t cancel = 0;
    form.Form_Unload(cancel);
    if (cancel != 0 || !form.Loaded() || ending()) return;
    teardown(form);
    XFlush(display());
    if (!ending()) form.Form_Terminate();
}

// Loads the form when needed; Form_Load may unload it again or end the program, hence the checks.
void Form::Show() {
    if (ending()) return;
    if (!Loaded()) Load(*this);
    if (!Loaded() || ending()) return;
    WindowRec* rec = rec_;
    Display* dpy = display();
    bool first = !rec->shown_once;
    rec->shown_once = true;
    int size_changes = 0;
    // Only the first Show places the form: WindowState 2 fills the screen, and StartUpPosition 2
    // centres the client area, so a 320 x 240 form on a 1920 x 1080 screen starts at pixel (800,
    // 420).
    if (first) {
        int before_w = rec->cw, before_h = rec->ch;
        if (WindowState == 2) {
            left_ = 0;
            top_ = 0;
            width_ = static_cast<float>(DisplayWidth(dpy, screen())) * tppx();
            height_ = static_cast<float>(DisplayHeight(dpy, screen())) * tppy();
            apply_form_geometry(*this);
        } else if (StartUpPosition == 2) {
            int sw = DisplayWidth(dpy, screen()), sh = DisplayHeight(dpy, screen());
            left_ = static_cast<float>((sw - rec->cw) / 2) * tppx();
            top_ = static_cast<float>((sh - rec->ch) / 2) * tppy();
            apply_form_geometry(*this);
            set_normal_hints(rec, *this, true);
        }
        if (!Loaded() || ending()) return;
        // A changed size has already sent WM_SIZE through set_client_size.
        if (rec->cw != before_w || rec->ch != before_h) ++size_changes;
    }
    XMapRaised(dpy, rec->win);
    rec->mapped = true;
    // Waits at most 2 seconds for the record to read viewable, or for the form or its window to
    // go.
    wait_until([rec, this] { return !Loaded() || rec->viewable || rec->gone; },
               std::chrono::milliseconds(2000));
    if (!Loaded() || ending()) return;
    // Without a size change the form still gets one WM_SIZE on its first Show.
    if (first && size_changes == 0) {
        SendMessageA(hWnd(), WM_SIZE, 0, make_lparam(rec->cw, rec->ch));
        if (!Loaded() || ending()) return;
    }
    // An application's request, at the current time.
    if (have_window_manager() && !rec->unmanaged)
        send_to_window_manager(rec->win, atoms().net_active_window, 1, CurrentTime, 0);
    // Without a window manager nobody else gives the focus.
    set_focus_to(rec->win);
    activate_form(this);
    keep_input_held();
}

void Form::Hide() {
    if (!rec_ || ending()) return;
    if (!rec_->gone) {
        XUnmapWindow(display(), rec_->win);
        XFlush(display());
    }
    // mapped is cleared even when the window is already gone.
    rec_->mapped = false;
}

// --- picture boxes ------------------------------------------------------------------
PictureBox::PictureBox(Container& parent) : parent_(&parent) {
    // The new box goes last in the parent's list, so it is stacked at the bottom. Its window is
    // made now only when the parent has one and the display is running; otherwise the form's Load
    // makes it.
    parent.boxes_.push_back(this);
    if (parent.rec_ && started() && !ending()) {
        create_box_window(*this, parent.rec_);
        restack_boxes(parent);
    }
}

// The box's windows go first, then its entry in the parent's list, so the parent must still exist.
PictureBox::~PictureBox() {
    if (rec_) destroy_box_windows(*this);
    auto& list = parent_->boxes_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

namespace {
// A parent without a record adds no border offset. The box is mapped or unmapped again, since a
// zero size hides it.
void apply_box_geometry(PictureBox& box) {
    WindowRec* rec = WindowRec::rec_of(box);
    if (!rec) return;
    WindowRec* prec = WindowRec::rec_of(box.parent());
    int x, y, w, h;
    box_pixels(box, prec, &x, &y, &w, &h);
    if (live(rec)) {
        expect_size(rec, w, h);
        XMoveResizeWindow(display(), rec->win, x, y, static_cast<unsigned>(std::max(1, w)),
                          static_cast<unsigned>(std::max(1, h)));
        map_box_window(rec, box.Visible(), w, h);
    }
    rec->x = x;
    rec->y = y;
    // The client size is the outer size less the border on each side.
    set_client_size(rec, std::max(0, w - 2 * rec->border), std::max(0, h - 2 * rec->border), false);
}
}  // namespace

void PictureBox::Picture(const plat::Picture& pic) {
    picture_ = pic;
    if (rec_) {
        drop_picture_cache(rec_);
        if (!rec_->gone) request_paint(rec_->win);
    }
}

// Style 1 gives a 2-pixel border; the outer size stays, so the client area changes by 4 pixels
// each way.
void PictureBox::BorderStyle(int style) {
    if (style == border_style_) return;
    border_style_ = style;
    if (!rec_) return;
    rec_->border = style == 1 ? 2 : 0;
    apply_box_geometry(*this);
    if (rec_ && !rec_->gone) request_paint(rec_->win);
}

// The flag is kept even without a window; create_box_window maps by it later.
void PictureBox::Visible(bool v) {
    visible_ = v;
    if (!rec_ || !live(rec_)) return;
    int x, y, w, h;
    box_pixels(*this, WindowRec::rec_of(parent()), &x, &y, &w, &h);
    map_box_window(rec_, v, w, h);
    XFlush(display());
}

void PictureBox::MousePointer(int p) {
    mouse_pointer_ = p;
    if (!rec_ || !live(rec_)) return;
    // Pointer 99 is a blank cursor; any other value undefines the cursor, so X shows the parent
    // window's.
    if (p == 99)
        XDefineCursor(display(), rec_->win, blank_cursor());
    else
        XUndefineCursor(display(), rec_->win);
    XFlush(display());
}

void PictureBox::Left(float v) {
    left_ = v;
    apply_box_geometry(*this);
}
void PictureBox::Top(float v) {
    top_ = v;
    apply_box_geometry(*this);
}
void PictureBox::Width(float v) {
    width_ = v;
    apply_box_geometry(*this);
}
void PictureBox::Height(float v) {
    height_ = v;
    apply_box_geometry(*this);
}
void PictureBox::Move(float left, float top, float width, float height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    apply_box_geometry(*this);
}

// The window's handle serves as the drawing context.
HDC PictureBox::hDC() const { return hWnd(); }

void PictureBox::SetFocus() {
    // Only a live box takes the focus, and only from another window of this program.
    if (!rec_ || !live(rec_)) return;
    Display* dpy = display();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // A program in the background must not take the focus back.
    if (focus == rec_->win || !find_rec(focus)) return;
    set_focus_to(rec_->win);
}

// --- labels ---------------------------------------------------------------------------
Label::Label(Container& parent) : parent_(&parent) { parent.labels_.push_back(this); }

// Removes the label from its parent's list, so the parent must outlive it.
Label::~Label() {
    auto& list = parent_->labels_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

}  // namespace plat
