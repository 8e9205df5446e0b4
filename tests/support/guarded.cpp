/*
 * Lets tests watch the program from a separate X client. Polling waits built on wait_for find the
 * viewer and its dialogs. Grab probes on the root tell whether another client holds the keyboard
 * or the pointer, and OtherProgram is a second client whose window counts the keys and visibility
 * changes it gets. Most actions end in sync so their effects are on the server before the next
 * check, and WindowManager runs openbox as a child and blocks until it maps a probe window, once
 * for each UnderWindowManager test.
 */
#include "tests/support/guarded.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/registry.h"
#include "tests/support/screen.h"
#include "tests/support/viewer_sync.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace testsupport {

// The setting is a file under the registry folder, with the type on its first line and 1 or 0 on
// its second; an existing file is overwritten, and any missing folders on the path are made first.
void desktop_asks_for_password(bool on) {
    const fs::path folder = fs::path(plat::registry_folder()) / "HKEY_CURRENT_USER" / "Control Panel" / "Desktop";
    fs::create_directories(folder);
    std::ofstream(folder / "ScreenSaveUsePassword") << "dword\n" << (on ? 1 : 0) << "\n";
}

// Polls done every 20 ms against a steady-clock deadline; done is checked before the deadline, so
// a condition already true gives true even with a zero timeout.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Gives 0 when no viewable window with the viewer caption appears within 15 s, or when the viewer
// does not answer the focus rounds of wait_for_viewer_to_catch_up within its default 10 s.
Window wait_for_viewer(XClient& x) {
    const Window w = x.wait_for_viewable(kViewerCaption, 15s);
    return w && wait_for_viewer_to_catch_up(x, w) ? w : 0;
}

Window wait_for_guarding_viewer(XClient& x) {
    const Window w = wait_for_viewer(x);
    // After the viewer has caught up, both the keyboard and the pointer must be seen as grabbed by
    // another client within 10 s.
    return w && wait_for([&] { return input_held_elsewhere(x); }, 10s) ? w : 0;
}

// find_window gives only the first window of that title, so a second one with the same title is
// never tried; on timeout found stays 0.
Window wait_for_shown(XClient& x, const char* title, const std::function<bool(Window)>& ready,
                      std::chrono::milliseconds timeout) {
    Window found = 0;
    wait_for(
        [&] {
            const Window w = x.find_window(title);
            if (w && x.is_viewable(w) && ready(w)) found = w;
            return found != 0;
        },
        timeout);
    return found;
}

Window wait_for_dialog(XClient& x, const char* title) {
    return wait_for_shown(x, title, [&](Window w) {
        Window focus = 0;
        int revert = 0;
        // Ready only when the focus is on the dialog window itself; focus on one of its children
        // does not count.
        XGetInputFocus(x.dpy(), &focus, &revert);
        return focus == w;
    });
}

// Tries to grab the keyboard on the root: a success is let go at once, and only AlreadyGrabbed
// counts as held, so other failures, such as a frozen grab, give false.
bool keyboard_held_elsewhere(XClient& x) {
    const int keyboard = XGrabKeyboard(x.dpy(), x.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess) XUngrabKeyboard(x.dpy(), CurrentTime);
    // The sync gets the release to the server before the caller goes on, so the probe leaves no
    // grab of its own for the next check.
    x.sync();
    return keyboard == AlreadyGrabbed;
}

bool pointer_held_elsewhere(XClient& x) {
    const int pointer =
        XGrabPointer(x.dpy(), x.root(), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (pointer == GrabSuccess) XUngrabPointer(x.dpy(), CurrentTime);
    x.sync();
    return pointer == AlreadyGrabbed;
}

bool input_held_elsewhere(XClient& x) {
    const bool keyboard = keyboard_held_elsewhere(x);
    // The keyboard probe runs first, and the pointer probe always runs as well, since it is the
    // left operand of the &&.
    return pointer_held_elsewhere(x) && keyboard;
}

// Without a desktop, create_window maps and raises the window and waits for its MapNotify. With
// one, it is made unmapped so _NET_WM_DESKTOP is set before a window manager sees the map request,
// then mapped without waiting.
OtherProgram::OtherProgram(int left, int top, int width, int height, std::optional<unsigned long> desktop) {
    win = x.create_window("another program", left, top, width, height, !desktop);
    if (desktop)
        XChangeProperty(x.dpy(), win, XInternAtom(x.dpy(), "_NET_WM_DESKTOP", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&*desktop), 1);
    // Replaces the mask create_window selected, keeping StructureNotifyMask and adding the key and
    // visibility events that read counts.
    XSelectInput(x.dpy(), win, KeyPressMask | KeyReleaseMask | VisibilityChangeMask | StructureNotifyMask);
    if (desktop) XMapWindow(x.dpy(), win);
    x.sync();
}

OtherProgram::~OtherProgram() { x.destroy_window(win); }

// Grabs on this object's own connection, with its window as the grab window; true only on
// GrabSuccess.
bool OtherProgram::grab_keyboard() {
    const int got = XGrabKeyboard(x.dpy(), win, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    x.sync();
    return got == GrabSuccess;
}

bool OtherProgram::grab_pointer() {
    const int got = XGrabPointer(x.dpy(), win, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                 GrabModeAsync, None, None, CurrentTime);
    x.sync();
    return got == GrabSuccess;
}

void OtherProgram::let_go() {
    XUngrabKeyboard(x.dpy(), CurrentTime);
    XUngrabPointer(x.dpy(), CurrentTime);
    x.sync();
}

// Syncs first so events caused by requests already sent are queued, then drains this window's key
// and visibility events without blocking; structure events stay queued. keys counts presses and
// releases alike, so one typed key adds 2.
void OtherProgram::read() {
    x.sync();
    XEvent ev;
    while (XCheckWindowEvent(x.dpy(), win, KeyPressMask | KeyReleaseMask | VisibilityChangeMask, &ev)) {
        if (ev.type == KeyPress || ev.type == KeyRelease) ++keys;
        if (ev.type == VisibilityNotify) {
            visibility = ev.xvisibility.state;
            // Counts each VisibilityNotify whose state is unobscured or partly obscured, not only
            // changes out of fully obscured.
            if (visibility != VisibilityFullyObscured) ++came_into_sight;
        }
    }
}

// visibility holds the last state read, so a viewable window never reported fully obscured counts
// as in sight.
bool OtherProgram::in_sight() {
    read();
    return x.is_viewable(win) && visibility != VisibilityFullyObscured;
}

void send_to_root(XClient& x, Window about, const char* type, long l0, long l1) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = about;
    ev.xclient.message_type = XInternAtom(x.dpy(), type, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    // Sent to the root with the substructure masks, the form in which EWMH requests reach a window
    // manager.
    XSendEvent(x.dpy(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    x.sync();
}

Window top_level(XClient& x, Window w) {
    // Climbs until the next parent is the root or the query fails (parent gives 0), so a window
    // whose parent is the root comes back as it is.
    for (Window p = x.parent(w); p && p != x.root(); p = x.parent(w)) w = p;
    return w;
}

void screen_size(XClient& x, int* width, int* height) {
    Window root = 0;
    int left = 0, top = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(x.dpy(), x.root(), &root, &left, &top, &w, &h, &border, &depth);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

// True only for a viewable window at 0,0 in root coordinates with exactly the screen's width and
// height; geometry fails on a window that is gone, giving false.
bool covers_screen(XClient& x, Window form) {
    int left = 0, top = 0, width = 0, height = 0, sw = 0, sh = 0;
    screen_size(x, &sw, &sh);
    return x.is_viewable(form) && x.geometry(form, &left, &top, &width, &height) && left == 0 && top == 0 &&
           width == sw && height == sh;
}

bool wait_for_tour_ticks(XClient& x) {
    // Each frame takes a fresh shot and waits up to 15 s for the strip of the top 230 rows, across
    // the full 1024 width, to differ from it at all, so two changes in a row are needed.
    for (int frame = 0; frame < 2; ++frame) {
        const auto shot = x.grab();
        // The tour starts about four seconds after the viewer.
        if (!wait_for([&] { return difference(shot, x.grab(), 0, 0, 1024, 230) > 0.0; }, 15s)) return false;
    }
    return true;
}

// openbox is found on PATH and its output is captured by Child; running_ is true only once the
// window manager has advertised itself and mapped a probe window within 15 s.
WindowManager::WindowManager(XClient& x) : x_(x), child_(std::make_unique<Child>(std::vector<std::string>{"openbox"})) {
    running_ = x_.wait_for_window_manager_to_map(15s);
}

WindowManager::~WindowManager() {
    // Destroying the Child kills openbox with SIGKILL and reaps it; the wait that follows gives
    // its check window time to go, and its result is not kept, so TearDown checks it.
    child_.reset();
    x_.wait_for_window_manager(false, 15s);
}

void UnderWindowManager::SetUp() {
    manager = std::make_unique<WindowManager>(x);
    // On failure the openbox output is printed and the test stops here.
    ASSERT_TRUE(manager->running()) << manager->output();
}

void UnderWindowManager::TearDown() {
    manager.reset();
    EXPECT_FALSE(x.window_manager_running());
}

void UnderWindowManager::type_on() {
    // Types keysyms XK_a to XK_a + 24, that is a to y, each pressed and released with a 5 ms gap.
    for (int i = 0; i < 25; ++i) {
        x.key(XK_a + i);
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace testsupport
