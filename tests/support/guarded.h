// The program with a password in use, seen from outside: its prompt, its
// hold on the keyboard and the pointer, and "another program" that would
// like to see the screen or get keys.
#pragma once
#include <gtest/gtest.h>
// Xlib's macros after the test framework's headers.
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tests/support/process.h"
#include "tests/support/xclient.h"

namespace testsupport {

inline constexpr const char* kPrompt = "Screen Saver Password";
inline constexpr const char* kChange = "Change Password";

// Turns the desktop's "ask for a password" setting on or off.
void desktop_asks_for_password(bool on);

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The viewer shown, drawn and taking keys; 0 if not within 15 s.
Window wait_for_viewer(XClient& x);
// The viewer shown, settled and holding the keyboard and the pointer.
Window wait_for_guarding_viewer(XClient& x);

// A shown window of that title for which ready(w) holds, within the timeout; 0 if none.
Window wait_for_shown(XClient& x, const char* title, const std::function<bool(Window)>& ready,
                      std::chrono::milliseconds timeout = std::chrono::seconds(15));
// A dialog is ready for keys once it is shown and holds the keyboard focus.
Window wait_for_dialog(XClient& x, const char* title);

// Another client holds the keyboard.
bool keyboard_held_elsewhere(XClient& x);
// Another client holds the pointer.
bool pointer_held_elsewhere(XClient& x);
// Another client holds the keyboard and the pointer.
bool input_held_elsewhere(XClient& x);

// Another program on its own connection: a window that logs the keys it
// gets and how much of it is in sight, and that can hold the keyboard or
// the pointer.
class OtherProgram {
public:
    // On the given desktop of a window manager's, when one is given.
    OtherProgram(int left, int top, int width, int height, std::optional<unsigned long> desktop = {});
    ~OtherProgram();

    bool grab_keyboard();
    // Takes the pointer, as a drag does.
    bool grab_pointer();
    void let_go();  // of whatever it holds
    // Reads what the server has sent so far.
    void read();
    // In sight now: mapped and not fully covered.
    bool in_sight();

    XClient x;
    Window win = 0;
    int keys = 0;
    int visibility = VisibilityUnobscured;
    int came_into_sight = 0;
};

// A client message to the root window about a window, as pagers and
// taskbars send them to the window manager.
void send_to_root(XClient& x, Window about, const char* type, long l0, long l1 = 0);

// The window that holds w among the root's children (a frame, if managed).
Window top_level(XClient& x, Window w);

// The screen's size as the server has it now (it follows xrandr).
void screen_size(XClient& x, int* width, int* height);

// Shown over the whole screen.
bool covers_screen(XClient& x, Window form);

// Two frames of the viewer's tour, in the strip above the key chart and the
// prompt. A tick runs whole before the next, so the second frame comes from a
// tick that began after everything sent before the call reached the server.
bool wait_for_tour_ticks(XClient& x);

// openbox on the test's server, for as long as this lives.
class WindowManager {
public:
    explicit WindowManager(XClient& x);
    ~WindowManager();
    bool running() const { return running_; }
    std::string output() { return child_->output(); }

private:
    XClient& x_;
    std::unique_ptr<Child> child_;
    bool running_ = false;
};

// A test under openbox: the window manager starts before it and is gone
// after it.
class UnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Types letters one by one, wherever the keyboard sends them.
    void type_on();

    XClient x;
    std::unique_ptr<WindowManager> manager;
};

}  // namespace testsupport
