// The display connection, the window visual and the command line.
#include "platform/detail/core.h"

#include <algorithm>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "platform/app.h"
#include "platform/failure.h"

namespace plat {
namespace detail {

// Called by startup just after the display opens, before any other request.
void install_error_handlers();  // xerror.cpp

namespace {
// Null until startup succeeds; started() tests it, and the screen object falls back to fixed
// values while it is null.
Display* g_dpy = nullptr;
int g_screen = 0;
// Null when no GLX visual was chosen; g_visual, g_depth and g_colormap then hold the screen's
// defaults.
XVisualInfo* g_glx = nullptr;
Visual* g_visual = nullptr;
int g_depth = 0;
Colormap g_colormap = 0;
// Made for window_depth and shared by all drawing on the program's windows and pixmaps.
GC g_gc = nullptr;
Atoms g_atoms{};
// Whether a window manager answered at startup; the entry dialog draws its own caption strip when
// it is false.
bool g_wm = false;
// The arguments after the program's name, joined by single spaces.
std::string g_command;
// The chosen visual's channel masks, which pixel_of uses to build pixel values.
unsigned long g_red_mask = 0, g_green_mask = 0, g_blue_mask = 0;
long g_frames = 0;

// Counts the set bits, so 0xF800 gives 5.
int bits_of(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += static_cast<int>(mask & 1);
    return n;
}
unsigned long scale_into(unsigned v, unsigned long mask) {
    if (!mask) return 0;
    int bits = bits_of(mask);
    // An 8-bit level is fitted to the channel's width, then moved into place: for mask 0xF800,
    // bits is 5 and the shift 11, so 255 becomes 255 >> 3 = 31, then 31 << 11 = 0xF800; a 10-bit
    // channel shifts left instead, turning 255 into 1020.
    unsigned long value = bits >= 8 ? (static_cast<unsigned long>(v) << (bits - 8)) : (v >> (8 - bits));
    return (value << mask_shift(mask)) & mask;
}

// All atoms are interned in one request; dst must list the fields in the same order as names,
// since out[i] is stored through dst[i].
void intern_atoms() {
    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "WM_STATE",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_ICON",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_STATE_ABOVE",
                           "_NET_WM_STATE_SKIP_TASKBAR",
                           "_NET_WM_STATE_SKIP_PAGER",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WM_STATE_STICKY",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_WM_DESKTOP",
                           "_NET_CURRENT_DESKTOP",
                           "_NET_SUPPORTING_WM_CHECK",
                           "_MOTIF_WM_HINTS",
                           "_NET_WM_PID",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_ZELVARO_MESSAGE_TEXT"};
    constexpr int n = sizeof names / sizeof names[0];
    Atom out[n];
    // With False the server creates any atom it does not know yet, so every entry of out is
    // filled.
    XInternAtoms(g_dpy, const_cast<char**>(names), n, False, out);
    Atom* dst[] = {&g_atoms.wm_protocols,
                   &g_atoms.wm_delete_window,
                   &g_atoms.wm_state,
                   &g_atoms.net_wm_name,
                   &g_atoms.utf8_string,
                   &g_atoms.net_wm_icon,
                   &g_atoms.net_wm_state,
                   &g_atoms.net_wm_state_fullscreen,
                   &g_atoms.net_wm_state_above,
                   &g_atoms.net_wm_state_skip_taskbar,
                   &g_atoms.net_wm_state_skip_pager,
                   &g_atoms.net_wm_state_max_vert,
                   &g_atoms.net_wm_state_max_horz,
                   &g_atoms.net_wm_state_sticky,
                   &g_atoms.net_active_window,
                   &g_atoms.net_wm_desktop,
                   &g_atoms.net_current_desktop,
                   &g_atoms.net_supporting_wm_check,
                   &g_atoms.motif_wm_hints,
                   &g_atoms.net_wm_pid,
                   &g_atoms.net_wm_window_type,
                   &g_atoms.net_wm_window_type_dialog,
                   &g_atoms.zelvaro_message_text};
    for (int i = 0; i < n; ++i) *dst[i] = out[i];
}

// A window manager announces itself with a check window that names itself.
bool detect_window_manager() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    // The check property may name a window that is already gone; the trap keeps that BadWindow
    // from the program's error handlers and turns it into found = false.
    XErrorTrap trap;
    if (XGetWindowProperty(g_dpy, root(), g_atoms.net_supporting_wm_check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
        // With format 32 Xlib returns each item as an unsigned long, whatever its size on the
        // wire.
        Window check = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
        XWindowAttributes a;
        found = XGetWindowAttributes(g_dpy, check, &a) != 0;
    }
    if (data) XFree(data);
    // failed() syncs, so errors from both requests above are known here.
    if (trap.failed()) found = false;
    return found;
}
}  // namespace

Display* display() { return g_dpy; }
int screen() { return g_screen; }
Window root() { return RootWindow(g_dpy, g_screen); }
Visual* window_visual() { return g_visual; }
int window_depth() { return g_depth; }
Colormap window_colormap() { return g_colormap; }
XVisualInfo* glx_visual() { return g_glx; }
GC window_gc() { return g_gc; }
const Atoms& atoms() { return g_atoms; }
bool have_window_manager() { return g_wm; }

// Counts trailing zero bits, which is where the channel starts: 0xF800 gives 11, and a zero mask
// gives 0.
int mask_shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

unsigned long pixel_of(Color c) {
    // The colour's low byte is red, the next green and the third blue; each is scaled into its own
    // channel and the three are or-ed into one pixel.
    unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return scale_into(r, g_red_mask) | scale_into(g, g_green_mask) | scale_into(b, g_blue_mask);
}

void count_presented_frame() { ++g_frames; }

}  // namespace detail

using namespace detail;

void startup(int argc, char** argv) {
    // The command line is rebuilt on every call, also when the display is already open; with no
    // arguments it is empty.
    g_command.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1) g_command += ' ';
        g_command += argv[i];
    }
    // A second call keeps the open display and everything chosen with it.
    if (g_dpy) return;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) throw Failure("cannot open display");
    g_dpy = dpy;
    g_screen = DefaultScreen(dpy);
    // Installed before the other requests, so errors raised during the rest of startup are caught
    // too.
    install_error_handlers();
    // Keep Xlib's copy of the keyboard map current when the layout changes,
    // so key codes always give the keys the user sees.
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    // Needed by detect_window_manager below and by every window made later.
    intern_atoms();
    // The root tells when the screen's size changes (a monitor plugged in).
    XSelectInput(dpy, root(), StructureNotifyMask);
    g_glx = choose_glx_visual(dpy, g_screen);
    if (g_glx) {
        g_visual = g_glx->visual;
        g_depth = g_glx->depth;
        // A visual other than the default needs a colormap made for it; AllocNone leaves it
        // without allocated cells.
        g_colormap = XCreateColormap(dpy, root(), g_visual, AllocNone);
    } else {
        g_visual = DefaultVisual(dpy, g_screen);
        g_depth = DefaultDepth(dpy, g_screen);
        g_colormap = DefaultColormap(dpy, g_screen);
    }
    g_red_mask = g_visual->red_mask;
    g_green_mask = g_visual->green_mask;
    g_blue_mask = g_visual->blue_mask;
    // A GC may only draw on drawables of the depth it was made for, and the root's depth can
    // differ from the GLX visual's, so the GC is made on a throwaway 1x1 pixmap of the window
    // depth.
    Pixmap probe = XCreatePixmap(dpy, root(), 1, 1, static_cast<unsigned>(g_depth));
    g_gc = XCreateGC(dpy, probe, 0, nullptr);
    XFreePixmap(dpy, probe);
    // Last, after the atoms and error handlers it relies on are in place.
    g_wm = detect_window_manager();
}

bool started() { return g_dpy != nullptr; }

std::string Command() { return g_command; }

long frames_presented() { return g_frames; }

// --- the application object ---------------------------------------------------
namespace {
// The running program's path as /proc/self/exe links to it; empty when the link cannot be read.
std::string exe_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}
std::string g_title;
bool g_title_set = false;
bool g_task_visible = true;
}  // namespace

AppObject App;
ScreenObject Screen;

std::string AppObject::Path() const {
    // On drive Z:, which stands for the whole file system.
    std::string p = exe_path();
    auto slash = p.rfind('/');
    std::string folder = slash == std::string::npos || slash == 0 ? "" : p.substr(0, slash);
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return folder.empty() ? "Z:\\" : "Z:" + folder;
}

std::string AppObject::EXEName() const {
    std::string p = exe_path();
    auto slash = p.rfind('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    auto dot = name.rfind('.');
    // Only the last dot's suffix goes, and only when the name does not start with that dot:
    // "game.bin" gives "game", ".game" stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Until a title is set, the program's file name stands for it.
std::string AppObject::Title() const { return g_title_set ? g_title : EXEName(); }

void AppObject::Title(const std::string& title) {
    g_title = title;
    g_title_set = true;
}

bool AppObject::TaskVisible() const { return g_task_visible; }

void AppObject::TaskVisible(bool visible) {
    // Setting the current value does nothing; before startup the value is only recorded.
    if (visible == g_task_visible) return;
    g_task_visible = visible;
    if (started()) apply_taskbar_state();
}

// --- the screen object -------------------------------------------------------
namespace {
// Whole dots per inch from the screen's size in millimetres (96 when unknown).
double dpi_of(int pixels, int mm) {
    if (mm <= 0) return 96.0;
    // For 1920 pixels over 508 mm this gives round(96.0) = 96; a size of 0 mm, or a result that
    // rounds to 0, gives 96.
    double dpi = std::round(pixels * 25.4 / mm);
    return dpi > 0 ? dpi : 96.0;
}
}  // namespace

float ScreenObject::TwipsPerPixelX() const {
    if (!g_dpy) return 15.0f;
    // An inch is 1440 twips, so 96 dpi gives 15, the value also returned before startup.
    return static_cast<float>(1440.0 / dpi_of(DisplayWidth(g_dpy, g_screen), DisplayWidthMM(g_dpy, g_screen)));
}

float ScreenObject::TwipsPerPixelY() const {
    if (!g_dpy) return 15.0f;
    return static_cast<float>(1440.0 / dpi_of(DisplayHeight(g_dpy, g_screen), DisplayHeightMM(g_dpy, g_screen)));
}

float ScreenObject::Width() const {
    if (!g_dpy) return 0.0f;
    // The screen's width in twips: 1920 pixels at 15 twips each give 28800; before startup it is
    // 0.
    return static_cast<float>(DisplayWidth(g_dpy, g_screen)) * TwipsPerPixelX();
}

float ScreenObject::Height() const {
    if (!g_dpy) return 0.0f;
    return static_cast<float>(DisplayHeight(g_dpy, g_screen)) * TwipsPerPixelY();
}

}  // namespace plat
