// A second X client for tests: finds windows, injects input with XTest,
// reads pixels from the screen, and plays "another program".
#pragma once
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

class XClient {
public:
    explicit XClient(const char* display = nullptr);  // null: DISPLAY
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* dpy() const { return dpy_; }
    Window root() const;

    // Top-level windows (children of the root, one level into frames) whose
    // WM_NAME equals name exactly; 0 when none.
    Window find_window(const std::string& name);
    Window wait_for_window(const std::string& name, std::chrono::milliseconds timeout);
    int count_windows(const std::string& name);
    bool wait_until_gone(const std::string& name, std::chrono::milliseconds timeout);
    // Waits for a top-level window of that name to be shown; 0 on timeout.
    Window wait_for_viewable(const std::string& name, std::chrono::milliseconds timeout);
    bool is_viewable(Window w);
    // The tree, bottom of the stacking order first; a window that is gone has
    // no children and parent 0.
    std::vector<Window> children(Window w);
    Window parent(Window w);
    std::string property_text(Window w, const char* atom);
    // A property of 32-bit items (cardinals, windows, atoms); empty when none.
    std::vector<unsigned long> property_values(Window w, const char* atom);
    // The names of the atoms that a property lists.
    std::vector<std::string> atom_names(Window w, const char* atom);

    // Records from now on every window mapped as a child of the root, so that
    // one which is shown only for a moment is seen too.
    void watch_maps();
    // The windows mapped since watch_maps(), in order (one mapped twice
    // appears twice).
    std::vector<Window> maps_seen();

    // A plain window of this client ("another program").
    Window create_window(const std::string& name, int x, int y, int w, int h, bool map);
    void destroy_window(Window w);
    void focus(Window w);  // takes the keyboard focus
    // The window holding the keyboard focus lies inside w (or is w).
    bool focus_inside(Window w);
    bool wait_for_focus_inside(Window w, std::chrono::milliseconds timeout);
    void send_close(Window w);  // WM_DELETE_WINDOW client message

    // XTest input.
    void key(unsigned long keysym, bool with_shift = false);
    // Types UTF-8 text key by key; a character that no key gives is bound to
    // a spare key code first (and stays bound on this test server).
    void type(const std::string& utf8);
    // Presses the keys in order (Ctrl, Alt, Right); release() lets them go
    // in reverse order.
    void press(const std::vector<unsigned long>& keysyms);
    void release(const std::vector<unsigned long>& keysyms);
    void move_pointer(int x, int y);
    void click(int button);

    Rgb pixel(int x, int y);
    // The whole screen as RGB rows, top row first.
    std::vector<std::uint8_t> grab(int* width, int* height);
    std::vector<std::uint8_t> grab();
    // The screen once it has stopped changing (or as it is when time is up).
    std::vector<std::uint8_t> settled_grab(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    void sync();
    // A window manager runs: _NET_SUPPORTING_WM_CHECK names a live window.
    bool window_manager_running();
    bool wait_for_window_manager(bool running, std::chrono::milliseconds timeout);
    // A window manager runs and maps new windows: one that has just named
    // itself may still drop the map requests of its start.
    bool wait_for_window_manager_to_map(std::chrono::milliseconds timeout);
    // Asks the window manager for that desktop (0 is the first), as a pager does.
    void switch_desktop(long desktop);
    // The window manager has handled every event and request that came
    // before this call: it answers a frame-extents request made after them.
    bool wait_for_window_manager_to_catch_up(std::chrono::milliseconds timeout);
    // Position and size of a window relative to the root.
    bool geometry(Window w, int* x, int* y, int* width, int* height);

private:
    // Until a MapNotify of w (selected for StructureNotify) or the deadline.
    bool wait_for_map(Window w, std::chrono::steady_clock::time_point deadline);

    Display* dpy_ = nullptr;
    std::vector<Window> maps_;
};

}  // namespace testsupport
