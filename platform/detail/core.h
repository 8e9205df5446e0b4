// Inner workings shared by the toolkit's own files: window records, the
// message queue, timers and drawing helpers. Not for the system's code.
#pragma once
#include "platform/app.h"
#include "platform/forms.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/detail/x11.h"
#include "platform/forms.h"

namespace plat::detail {

using Clock = std::chrono::steady_clock;

struct Atoms {
    Atom wm_protocols, wm_delete_window, wm_state, net_wm_name, utf8_string, net_wm_icon,
        net_wm_state, net_wm_state_fullscreen, net_wm_state_above, net_wm_state_sticky,
        net_wm_state_skip_taskbar, net_wm_state_skip_pager, net_wm_state_max_vert, net_wm_state_max_horz,
        net_active_window, net_wm_desktop, net_current_desktop, net_supporting_wm_check, motif_wm_hints,
        net_wm_pid, net_wm_window_type, net_wm_window_type_dialog, zelvaro_message_text;
};
const Atoms& atoms();

// True when a window manager runs (_NET_SUPPORTING_WM_CHECK names a live window).
bool have_window_manager();
// A window manager's (or another client's) request to close a window.
bool is_close_request(const XEvent& ev);
Window root();
GC window_gc();                    // a GC for drawables of window_depth()
unsigned long pixel_of(Color c);   // 0x00BBGGRR to a pixel of the window visual
int mask_shift(unsigned long mask);  // how far a colour mask lies from bit 0

enum class Kind { Form, Box, Internal };

// One record per window the toolkit made.
struct WindowRec {
    Window win = 0;
    Kind kind = Kind::Internal;
    Form* form = nullptr;      // the owning form (forms and boxes)
    PictureBox* box = nullptr; // boxes only
    Container* container = nullptr;
    LONG proc = 0;             // current window procedure token
    int x = 0, y = 0;          // pixels: screen for forms, parent client for boxes
    int cw = 0, ch = 0;        // logical client size in pixels (may be 0)
    int border = 0;            // pixels of toolkit-drawn border on each side
    bool mapped = false;       // our requested map state
    bool viewable = false;     // seen MapNotify (top-level windows)
    bool shown_once = false;
    bool gone = false;         // destroyed by someone else (a foreign parent went)
    bool unmanaged = false;    // override-redirect: no window manager frames or moves it
    std::vector<std::pair<int, int>> expected_sizes;  // our resizes not yet confirmed
    std::function<void(XEvent&)> raw;  // internal windows handle their own X events

    // Picture cache (boxes).
    Pixmap pic_pixmap = 0;
    int pic_w = 0, pic_h = 0;
    const void* pic_data = nullptr;

    // Access to the toolkit objects' private state.
    static WindowRec*& rec_of(Container& c) { return c.rec_; }
    static float& form_left(Form& f) { return f.left_; }
    static float& form_top(Form& f) { return f.top_; }
    static float& form_width(Form& f) { return f.width_; }
    static float& form_height(Form& f) { return f.height_; }
    static const plat::Picture& box_picture(PictureBox& b) { return b.picture_; }
    static int box_border(PictureBox& b) { return b.border_style_; }
    static bool box_visible(PictureBox& b) { return b.visible_; }
    static int box_pointer(PictureBox& b) { return b.mouse_pointer_; }
};

// --- window table ---------------------------------------------------------
WindowRec* find_rec(Window w);
inline WindowRec* find_rec(HWND h) { return h ? find_rec(to_window(h)) : nullptr; }
WindowRec* add_rec(Window w, Kind kind);
void remove_rec(Window w);  // forgets the record (and its queued work)
std::vector<WindowRec*> all_recs();
LONG default_proc_token();

// Creates an X window with the program's visual and colormap; one on the
// root carries the program's class, process id and host name.
Window create_window(Window parent, int x, int y, int w, int h, bool override_redirect);
// _MOTIF_WM_HINTS: flags (1 functions, 2 decorations given) and both sets.
void set_motif_hints(Window w, long flags, long functions, long decorations);
long standard_event_mask();

// --- messages and the loop ------------------------------------------------
bool ending();
// Two 16-bit halves in one message parameter, low word first.
inline LPARAM make_lparam(int lo, int hi) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16) |
                               static_cast<std::uint16_t>(lo));
}
void post_message(Window w, UINT msg, WPARAM wp, LPARAM lp, int shift);
void post_focus_landed(Window w);
void request_paint(Window w);
void forget_window_work(Window w);  // drops queued messages, paints and moves
int current_shift();                // shift state of the message being handled
// Reads every X event available now and turns it into queued work.
void read_x_events();
void translate_event(XEvent& ev);
// Waits (without dispatching) until the predicate holds or the time is up;
// X events read meanwhile are queued.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// One dispatch step; false when nothing was waiting.
bool dispatch_one();
// Blocks until X input arrives or the deadline (or the nearest timer) passes.
void wait_for_work(Clock::time_point deadline);

// --- forms ----------------------------------------------------------------
std::vector<Form*>& loaded_forms();
Form* active_form();
void activate_form(Form* f);   // raises Deactivate/Activate as needed
void forget_active(Form* f);
// Applies a new logical client size; sends WM_SIZE when it changed.
void set_client_size(WindowRec* rec, int w, int h, bool from_server);
void note_form_position(WindowRec* rec);  // the server moved a form
void destroy_box_windows(PictureBox& box);  // box and its inner boxes
void apply_taskbar_state();                 // App.TaskVisible changed
void set_wm_state(WindowRec* rec, Atom state, bool on);
// Above every other window and, with virtual desktops, on every desktop.
void make_topmost(WindowRec* rec);
void end_topmost(WindowRec* rec);
void set_focus_to(Window w);                // trapped XSetInputFocus

// --- the screen saver's hold on the keyboard and the pointer ----------------
// While SPI_SETSCREENSAVERRUNNING is on, and while a prompt asks, the program
// holds an active grab of both on the root window, with owner events. Runs at
// each show and each tick: tries again what another client holds, and keeps
// the full-screen form mapped, full screen and above other programs, and a
// prompt centred above it with the focus, from what the server says of them.
void keep_input_held();
bool input_hold_wanted();
// A prompt's window (shown) takes every key, with its cursor, until given back.
void lend_input(Window prompt, Cursor cursor);
// The prompt closes: its keys go back to the viewer; without a hold the
// grabs go.
void give_input_back();
// The focus was asked for one of our windows: keys the root reports go to
// the last such box.
void note_focus_request(Window w);
// Keys and clicks under the hold: may point an event at another of our
// windows; true when the event is to be dropped.
bool route_held_input(XEvent& ev);
// Raises a form; a guarded one goes right under the prompt, if one shows.
void raise_in_front(WindowRec* rec);

// --- the screen's size ------------------------------------------------------
// The root window changed (or someone says it did): the size is read from
// the server and full-screen forms follow it.
void follow_screen_size();

// --- timers ---------------------------------------------------------------
void start_form_timers(Form& f);
void stop_form_timers(Form& f);
// The nearest deadline of a running timer (max() when none).
Clock::time_point next_timer_deadline();
// Ticks the most overdue timer, if any; true when one ticked.
bool tick_due_timer();

// --- drawing --------------------------------------------------------------
void paint_window(WindowRec* rec);  // background, picture, border, labels
void drop_picture_cache(WindowRec* rec);
void draw_labels(WindowRec* rec);
// Xft text helpers (labels and the message box).
struct TextBox {
    int width = 0, height = 0;
};
TextBox measure_text(const Font& font, const std::string& utf8);
void draw_text(Drawable d, const Font& font, Color color, int x, int y, const std::string& utf8,
               int clip_w = -1, int clip_h = -1);
// Dialog drawing shared by the message box and the password dialogs. The
// title strip and frame are drawn only when top (their height) is not 0.
constexpr Color kDialogFace = 0xF0F0F0;
constexpr int kDialogButtonW = 75;
constexpr int kDialogButtonH = 23;
constexpr int kDialogCaptionH = 22;  // our own title strip
Font dialog_font();
int dialog_line_height();  // one line of dialog_font() text
void dialog_fill(Drawable d, Color c, int x, int y, int w, int h);  // at least 1x1
void dialog_line(Drawable d, Color c, int x0, int y0, int x1, int y1);
void draw_dialog_face(Drawable d, int w, int h, int top, const std::string& title);
void draw_dialog_button(Drawable d, int x, int y, int w, int h, const std::string& text, bool is_default);
// A dialog's top-level window on the root and its record, X events to handler;
// the focus it will take is kept in previous_focus. win is set as soon as the
// window exists, so the caller's guard removes it whatever follows.
void open_dialog_window(Window& win, Window& previous_focus, int x, int y, int w, int h,
                        bool override_redirect, std::function<void(XEvent&)> handler);
// A dialog of the owner (0: none): closing by WM_DELETE_WINDOW, a fixed
// size at a fixed place, no minimise or maximise.
void set_dialog_hints(Window win, Window owner, int x, int y, int w, int h);
// Where a dialog of that size starts to be centred on centre, yet wholly
// within room (from 0) when it fits.
inline int centred_start(int centre, int size, int room) {
    return std::clamp(centre - size / 2, 0, std::max(0, room - size));
}
// Maps and raises; waits up to 2 s until shown() holds, then takes the focus.
void show_dialog_window(Window win, const std::function<bool()>& shown);
// The focus goes back where it was if that was one of ours, else to the
// owner when that is one of ours.
void restore_focus(Window previous_focus, Window owner = 0);
// Words wrapped into lines no wider than the limit (long words stand alone).
std::vector<std::string> wrap_text(const Font& font, const std::string& text, int limit);

// --- cursor ---------------------------------------------------------------
Cursor blank_cursor();
// GLX offers one format for our windows; this is its number.
inline constexpr int kPixelFormatNumber = 1;

void apply_cursor(WindowRec* rec);  // after creation: the hidden-cursor state

// --- text properties ------------------------------------------------------
void set_utf8_property(Window w, Atom prop, const std::string& text);
void set_window_title(Window w, const std::string& title);

}  // namespace plat::detail

// The number ChoosePixelFormat answers with (kPixelFormatNumber). In a file of
// its own so that the test build can stand in front of it with --wrap.
extern "C" int zelvaro_chosen_pixel_format();
