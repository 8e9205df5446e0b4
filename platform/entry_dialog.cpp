// The modal entry dialog: its own top-level window, masked fields, a nested
// message loop, Xft text like the message box.
#include "platform/detail/entry_dialog.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "platform/detail/core.h"
#include "platform/user32.h"

namespace plat::detail {

// --- the secret text ---------------------------------------------------------------
bool Secret::append(const char* utf8, std::size_t bytes) {
    // len_ never exceeds kMaxBytes, so the subtraction cannot wrap, and text that does not fit is
    // refused whole rather than cut inside a character; buf_[len_] stays zero for c_str().
    if (bytes > kMaxBytes - len_) return false;
    std::memcpy(buf_ + len_, utf8, bytes);
    len_ += bytes;
    buf_[len_] = 0;
    return true;
}

void Secret::erase_last() {
    // Continuation bytes (10xxxxxx) belong to the character before them.
    while (len_ > 0) {
        // For "aé" stored as 61 C3 A9, A9 is a continuation byte so the loop goes on, C3 starts a
        // character so it stops, leaving "a"; each removed byte is zeroed.
        const auto byte = static_cast<unsigned char>(buf_[--len_]);
        buf_[len_] = 0;
        if ((byte & 0xC0) != 0x80) break;
    }
}

void Secret::clear() {
    // explicit_bzero is not dropped by the optimiser, and the whole buffer is wiped, not only its
    // first len_ bytes.
    explicit_bzero(buf_, sizeof buf_);
    len_ = 0;
}

std::size_t Secret::characters() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < len_; ++i)
        if ((static_cast<unsigned char>(buf_[i]) & 0xC0) != 0x80) ++n;
    return n;
}

bool Secret::operator==(const Secret& other) const {
    // Equal only when the lengths match; the bytes past len_ are not compared.
    return len_ == other.len_ && std::memcmp(buf_, other.buf_, len_) == 0;
}

// --- the dialog ---------------------------------------------------------------------
namespace {

constexpr Color kMessageColor = RGB(176, 0, 0);
constexpr int kPad = 14;
constexpr int kWidth = 400;
constexpr int kEntryH = 22;
constexpr int kRowGap = 8;
// How long a refusal's message stays in sight before the dialog closes.
constexpr auto kRefusalShown = std::chrono::milliseconds(800);
const char* const kBullet = "\xE2\x80\xA2";  // U+2022


struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

struct DialogState {
    // Open until a key, a click, a close request or on_ok's verdict moves it; run_entry_dialog
    // leaves its loop on any other phase, on Refused once close_at has passed.
    enum Phase { Open, Accepted, Refused, Cancelled };
    Phase phase = Open;
    // Enter and OK only set this; on_ok is called from the loop in run_entry_dialog, not from
    // inside event handling.
    bool ok_requested = false;
    Clock::time_point close_at{};

    Window win = 0;
    Pixmap buffer = 0;
    XIM im = nullptr;
    XIC ic = nullptr;
    Cursor arrow = 0;
    // Set by MapNotify; show_dialog_window waits for it.
    bool viewable = false;
    // The window was destroyed from outside, so it is neither drawn on nor destroyed again.
    bool gone = false;
    bool lock = false;  // the program's hold gives it every key and keeps it in sight

    std::string title;
    int w = kWidth, h = 0, top = 0, line_h = 0;
    std::vector<std::string> intro;
    std::vector<std::string> labels;
    std::vector<Secret> fields;
    std::vector<Rect> entries;
    int label_x = kPad;
    // Index of the field that takes typing; it stays in range because Tab wraps modulo the field
    // count and a verdict's focus is range-checked.
    int focus = 0;
    int message_y = 0;
    std::string message;
    Rect ok, cancel;

    // Secret can be neither copied nor moved, so the vector is given its full count here and never
    // grows; field i belongs to label i.
    explicit DialogState(std::size_t n) : fields(n) {}
};

void draw_entry(Drawable d, const DialogState& s, int i) {
    const Rect& r = s.entries[static_cast<std::size_t>(i)];
    dialog_fill(d, RGB(255, 255, 255), r.x, r.y, r.w, r.h);
    dialog_line(d, RGB(130, 130, 130), r.x, r.y, r.x + r.w - 1, r.y);
    dialog_line(d, RGB(130, 130, 130), r.x, r.y, r.x, r.y + r.h - 1);
    dialog_line(d, RGB(225, 225, 225), r.x, r.y + r.h - 1, r.x + r.w - 1, r.y + r.h - 1);
    dialog_line(d, RGB(225, 225, 225), r.x + r.w - 1, r.y, r.x + r.w - 1, r.y + r.h - 1);
    // One bullet per character, as many as fit.
    const int room = r.w - 12;
    const int bullet_w = std::max(1, measure_text(dialog_font(), kBullet).width);
    // For an entry 300 pixels wide, room is 288, and with bullets 6 pixels wide at most 48 are
    // shown; a longer secret shows no more.
    const std::size_t shown = std::min(s.fields[static_cast<std::size_t>(i)].characters(),
                                       static_cast<std::size_t>(std::max(0, room / bullet_w)));
    std::string bullets;
    for (std::size_t k = 0; k < shown; ++k) bullets += kBullet;
    // An empty field measures "M" instead, so the text height still places the caret.
    TextBox tb = measure_text(dialog_font(), bullets.empty() ? "M" : bullets);
    const int ty = r.y + (r.h - tb.height) / 2;
    draw_text(d, dialog_font(), 0x000000, r.x + 5, ty, bullets);
    if (i == s.focus && s.phase == DialogState::Open) {
        // The caret stands one pixel after the last bullet, and only in the focused field while
        // the dialog is open.
        const int cx = r.x + 5 + (bullets.empty() ? 0 : tb.width) + 1;
        dialog_line(d, RGB(0, 0, 0), cx, r.y + 4, cx, r.y + r.h - 5);
    }
}

void draw(DialogState& s) {
    if (!s.win || s.gone) return;
    Display* dpy = display();
    // Drawing into the pixmap and copying it once puts a whole frame on the window at a time;
    // without a pixmap the window is drawn on directly.
    Drawable d = s.buffer ? s.buffer : s.win;
    draw_dialog_face(d, s.w, s.h, s.top, s.title);
    int y = s.top + kPad;
    for (const std::string& l : s.intro) {
        draw_text(d, dialog_font(), 0x000000, kPad, y, l);
        y += s.line_h;
    }
    for (std::size_t i = 0; i < s.labels.size(); ++i) {
        const Rect& r = s.entries[i];
        TextBox tb = measure_text(dialog_font(), s.labels[i]);
        draw_text(d, dialog_font(), 0x000000, s.label_x, r.y + (r.h - tb.height) / 2, s.labels[i]);
        draw_entry(d, s, static_cast<int>(i));
    }
    if (!s.message.empty())
        draw_text(d, dialog_font(), kMessageColor, kPad, s.message_y, s.message, s.w - 2 * kPad, s.line_h);
    draw_dialog_button(d, s.ok.x, s.ok.y, s.ok.w, s.ok.h, "OK", true);
    draw_dialog_button(d, s.cancel.x, s.cancel.y, s.cancel.w, s.cancel.h, "Cancel", false);
    if (s.buffer)
        XCopyArea(dpy, s.buffer, s.win, window_gc(), 0, 0, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h),
                  0, 0);
    // Flushed here because the nested loop may sleep next, and the drawing must reach the server
    // first.
    XFlush(dpy);
}

// The text a key press types, as UTF-8; the key's symbol in *keysym.
int key_text(DialogState& s, XKeyEvent& key, char* out, int room, KeySym* keysym) {
    *keysym = NoSymbol;
    if (s.ic) {
        Status status = 0;
        int n = Xutf8LookupString(s.ic, &key, out, room, keysym, &status);
        // On overflow or when nothing was looked up, no text is returned.
        if (status == XBufferOverflow || status == XLookupNone) return 0;
        // XLookupChars gives text with no keysym, so on_key treats it as typed text; XLookupKeySym
        // gives a keysym alone; XLookupBoth gives both, so Return still reaches its case.
        if (status == XLookupChars) *keysym = NoSymbol;
        if (status == XLookupKeySym) return 0;
        return n;
    }
    // Without an input method: Latin-1 from the core lookup, turned into UTF-8.
    char latin1[32];
    int n = XLookupString(&key, latin1, sizeof latin1, keysym, nullptr);
    int used = 0;
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(latin1[i]);
        if (c < 0x80) {
            if (used + 1 > room) break;
            out[used++] = static_cast<char>(c);
        } else {
            if (used + 2 > room) break;
            // A Latin-1 byte above 0x7F becomes two UTF-8 bytes: é, 0xE9, becomes 0xC3 0xA9; a
            // character that would overrun room is dropped with everything after it.
            out[used++] = static_cast<char>(0xC0 | (c >> 6));
            out[used++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // The core lookup's copy on the stack is wiped like the typed text.
    explicit_bzero(latin1, sizeof latin1);
    return used;
}

bool printable(const char* text, int n) {
    if (n <= 0) return false;
    for (int i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Rejects control characters, so the bytes of keys such as Tab, Return or Escape never
        // enter a field when they reach the default case.
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

void on_key(DialogState& s, XEvent& ev) {
    if (s.phase != DialogState::Open) return;
    char text[64];
    KeySym ks = NoSymbol;
    const int n = key_text(s, ev.xkey, text, static_cast<int>(sizeof text), &ks);
    const int count = static_cast<int>(s.fields.size());
    switch (ks) {
        case XK_Return:
        case XK_KP_Enter:
            s.ok_requested = true;
            break;
        case XK_Escape:
            s.phase = DialogState::Cancelled;
            break;
        case XK_Tab:
            // With 3 fields, Tab from field 2 goes to 0 and Shift-Tab from 0 goes to 2; with no
            // fields the focus stays.
            if (count) s.focus = (s.focus + 1) % count;
            break;
        case XK_ISO_Left_Tab:
            if (count) s.focus = (s.focus + count - 1) % count;
            break;
        case XK_BackSpace:
            if (count) s.fields[static_cast<std::size_t>(s.focus)].erase_last();
            break;
        default:
            // Keys held with Ctrl or Alt type nothing; text that would overflow the secret is
            // refused by append without a word.
            if (count && !(ev.xkey.state & (ControlMask | Mod1Mask)) && printable(text, n))
                s.fields[static_cast<std::size_t>(s.focus)].append(text, static_cast<std::size_t>(n));
            break;
    }
    // The typed bytes are wiped from the stack before the redraw.
    explicit_bzero(text, sizeof text);
    draw(s);
}

void handle(DialogState& s, XEvent& ev) {
    // Events the input method takes, such as the keys of a compose sequence, are not handled a
    // second time.
    if (s.ic && XFilterEvent(&ev, None)) return;  // part of a compose sequence
    switch (ev.type) {
        case Expose:
            // Only the last of a series of exposures redraws, since draw paints the whole window.
            if (ev.xexpose.count == 0) draw(s);
            break;
        case MapNotify:
            s.viewable = true;
            break;
        case UnmapNotify:
            // Taken out of sight by another program: the prompt still waits
            // for its answer, so it comes back at once.
            s.viewable = false;
            // Only the prompt's own window is mapped again, and only while a locked dialog is open
            // and not destroyed.
            if (s.lock && s.phase == DialogState::Open && !s.gone && ev.xunmap.window == s.win)
                XMapRaised(display(), s.win);
            break;
        case VisibilityNotify:
            // Nothing of ours may cover the prompt while it waits.
            if (s.lock && ev.xvisibility.state != VisibilityUnobscured) XRaiseWindow(display(), s.win);
            break;
        case KeyPress:
            on_key(s, ev);
            break;
        case ButtonPress:
            if (ev.xbutton.button != Button1 || s.phase != DialogState::Open) break;
            if (s.ok.contains(ev.xbutton.x, ev.xbutton.y)) {
                s.ok_requested = true;
            } else if (s.cancel.contains(ev.xbutton.x, ev.xbutton.y)) {
                s.phase = DialogState::Cancelled;
            } else {
                // A click outside both buttons moves the focus to the entry under it, if there is
                // one, and redraws.
                for (std::size_t i = 0; i < s.entries.size(); ++i)
                    if (s.entries[i].contains(ev.xbutton.x, ev.xbutton.y)) s.focus = static_cast<int>(i);
                draw(s);
            }
            break;
        case ClientMessage:
            if (is_close_request(ev) && s.phase == DialogState::Open)
                s.phase = DialogState::Cancelled;
            break;
        case DestroyNotify:
            if (ev.xdestroywindow.window == s.win) {
                s.gone = true;
                // A window destroyed from outside ends an open dialog as a cancel.
                if (s.phase == DialogState::Open) s.phase = DialogState::Cancelled;
            }
            break;
        default:
            break;
    }
}

void lay_out(DialogState& s, const EntryDialogLayout& layout) {
    s.title = layout.title;
    s.labels = layout.labels;
    s.message = layout.notice;
    s.lock = layout.lock;
    // A locked dialog is override-redirect, and a display without a window manager draws no frame,
    // so in both cases the dialog draws a caption strip of its own.
    s.top = (layout.lock || !have_window_manager()) ? kDialogCaptionH : 0;
    s.line_h = dialog_line_height();
    // At least kWidth, wider when the title needs the room.
    s.w = std::max(kWidth, measure_text(dialog_font(), layout.title).width + 32);
    s.intro = wrap_text(dialog_font(), layout.intro, s.w - 2 * kPad);
    int label_w = 0;
    for (const std::string& l : s.labels) label_w = std::max(label_w, measure_text(dialog_font(), l).width);
    // With top 0, two intro lines and a line height of 15, the first entry sits at 14 + 30 + 8 =
    // 52 and the second at 82; message_y is then 112 and the buttons sit at 135.
    int y = s.top + kPad + static_cast<int>(s.intro.size()) * s.line_h + (s.intro.empty() ? 0 : kRowGap);
    // Entries start 10 pixels right of the widest label, so every entry has the same left edge and
    // width.
    const int entry_x = kPad + label_w + 10;
    for (std::size_t i = 0; i < s.labels.size(); ++i) {
        s.entries.push_back(Rect{entry_x, y, s.w - kPad - entry_x, kEntryH});
        y += kEntryH + kRowGap;
    }
    s.message_y = y;
    y += s.line_h + kRowGap;
    // Cancel is right-aligned and OK sits 8 pixels to its left.
    s.cancel = Rect{s.w - kPad - kDialogButtonW, y, kDialogButtonW, kDialogButtonH};
    s.ok = Rect{s.cancel.x - 8 - kDialogButtonW, y, kDialogButtonW, kDialogButtonH};
    s.h = y + kDialogButtonH + kPad;
}

// Centred over the owner when it is a window, else on the screen; always
// wholly on the screen.
void place(const DialogState& s, HWND owner, int* x, int* y) {
    Display* dpy = display();
    const int sw = DisplayWidth(dpy, screen()), sh = DisplayHeight(dpy, screen());
    int cx = sw / 2, cy = sh / 2;
    if (owner) {
        // owner may name a window that is gone; the trap turns that into the screen's centre
        // instead of an X error.
        XErrorTrap trap;
        XWindowAttributes a{};
        Window child = 0;
        int ox = 0, oy = 0;
        if (XGetWindowAttributes(dpy, to_window(owner), &a) &&
            XTranslateCoordinates(dpy, to_window(owner), root(), 0, 0, &ox, &oy, &child) && !trap.failed()) {
            cx = ox + a.width / 2;
            cy = oy + a.height / 2;
        }
    }
    *x = centred_start(cx, s.w, sw);
    *y = centred_start(cy, s.h, sh);
}

// Everything the dialog made goes, however the nested loop is left.
struct DialogWindow {
    std::shared_ptr<DialogState> state;
    Window owner = 0;
    Window previous_focus = 0;
    ~DialogWindow() {
        DialogState& s = *state;
        // The fields are wiped first, also when the window was never made.
        for (Secret& f : s.fields) f.clear();
        if (!s.win) return;
        Display* dpy = display();
        XErrorTrap trap;
        // The focus goes back while the grabs still hold, so that no key
        // typed meanwhile can reach another program's window.
        restore_focus(previous_focus, owner);
        if (s.lock) give_input_back();
        if (s.ic) XDestroyIC(s.ic);
        if (s.im) XCloseIM(s.im);
        // The record goes before the window, so no handler is called for a window being destroyed.
        remove_rec(s.win);
        if (!s.gone) XDestroyWindow(dpy, s.win);
        if (s.buffer) XFreePixmap(dpy, s.buffer);
        if (s.arrow) XFreeCursor(dpy, s.arrow);
        XFlush(dpy);
    }
};

}  // namespace

bool run_entry_dialog(const EntryDialogLayout& layout,
                      const std::function<DialogVerdict(std::vector<Secret>&)>& on_ok) {
    // No dialog before startup or while the program is ending; the answer is then false.
    if (!started() || ending()) return false;
    Display* dpy = display();
    // Shared because the window's event handler holds the state too.
    auto s = std::make_shared<DialogState>(layout.labels.size());
    lay_out(*s, layout);
    int x = 0, y = 0;
    place(*s, layout.owner, &x, &y);

    // The guard exists before any window is made, so every way out of this function, a throw
    // included, undoes what follows.
    DialogWindow guard{s, to_window(layout.owner)};
    open_dialog_window(s->win, guard.previous_focus, x, y, s->w, s->h, layout.lock,
                       [s](XEvent& ev) { handle(*s, ev); });
    // VisibilityChangeMask lets handle raise a locked prompt when something covers it.
    XSelectInput(dpy, s->win, standard_event_mask() | VisibilityChangeMask);
    s->buffer = XCreatePixmap(dpy, s->win, static_cast<unsigned>(s->w), static_cast<unsigned>(s->h),
                              static_cast<unsigned>(window_depth()));
    s->arrow = XCreateFontCursor(dpy, XC_left_ptr);
    XDefineCursor(dpy, s->win, s->arrow);

    set_window_title(s->win, layout.title);
    // The owner is named as the window it is transient for only when IsWindow accepts it.
    set_dialog_hints(s->win, IsWindow(layout.owner) ? to_window(layout.owner) : 0, x, y, s->w, s->h);

    // Typed text goes through an input method when there is one, so that
    // compose sequences and every keyboard layout give the right characters.
    s->im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (s->im) {
        // With Nothing for pre-edit and status, the input method draws nothing in the dialog.
        s->ic = XCreateIC(s->im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, s->win,
                          XNFocusWindow, s->win, nullptr);
        if (s->ic) XSetICFocus(s->ic);
    }

    // The wait also ends when the phase leaves Open, as when the window is destroyed before it is
    // mapped.
    show_dialog_window(s->win, [s] { return s->viewable || s->phase != DialogState::Open; });
    // The hold owns the grabs: from now on every key is the prompt's, and
    // the hold keeps it in sight.
    if (layout.lock) lend_input(s->win, s->arrow);
    // The first frame follows the map, so the caret shows in the focused field at once.
    draw(*s);

    bool accepted = false;
    while (!ending()) {
        if (s->phase == DialogState::Open && s->ok_requested) {
            s->ok_requested = false;
            // on_ok gets the live fields and may read or change them; the verdict's message
            // replaces the shown one, so an empty message clears it.
            DialogVerdict v = on_ok(s->fields);
            s->message = v.message;
            if (v.kind == DialogVerdict::Accept) {
                s->phase = DialogState::Accepted;
            } else if (v.kind == DialogVerdict::Refuse) {
                s->phase = DialogState::Refused;
                s->close_at = Clock::now() + kRefusalShown;
                // A refusal wipes every field at once; its message stays for kRefusalShown while
                // events are still dispatched.
                for (Secret& f : s->fields) f.clear();
            } else {
                // For Stay, indices outside the field list are ignored, and so is an out-of-range
                // focus.
                for (int i : v.clear)
                    if (i >= 0 && i < static_cast<int>(s->fields.size())) s->fields[static_cast<std::size_t>(i)].clear();
                if (v.focus >= 0 && v.focus < static_cast<int>(s->fields.size())) s->focus = v.focus;
            }
            draw(*s);
            continue;
        }
        if (s->phase == DialogState::Accepted) {
            accepted = true;
            break;
        }
        if (s->phase == DialogState::Cancelled) break;
        if (s->phase == DialogState::Refused && Clock::now() >= s->close_at) break;
        // When nothing was dispatched and no OK waits, an open dialog sleeps until more work
        // comes; a refused one sleeps no later than close_at, so it closes on time.
        if (!dispatch_one() && !s->ok_requested && s->phase == DialogState::Open)
            wait_for_work(Clock::time_point::max());
        else if (s->phase == DialogState::Refused)
            wait_for_work(s->close_at);
    }
    // True only when on_ok accepted; a cancel, a refusal or the program ending all answer false.
    return accepted;
}

}  // namespace plat::detail
