// Window services on our windows, other programs' windows and gone ones.

// gtest and our headers come before Xlib, which defines None as a macro.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include "platform/app.h"
#include "platform/forms.h"
#include "platform/user32.h"
#include "tests/platform_core_support.h"
#include "tests/support/xclient.h"

using namespace plat;
using coretest::pump_until;

namespace {

// A borderless form whose one picture box measures in pixels and has no border, so the tests have
// a child window to reparent and measure.
struct PanelForm : Form {
    PictureBox Panel{*this};
    PanelForm() {
        Caption = "panel form";
        BorderStyle = 0;
        Panel.ScaleMode(ScalePixels);
        Panel.BorderStyle(0);
    }
};

class User32 : public ::testing::Test {
protected:
    // Runs before every test, so each test can assume the platform layer has been started.
    void SetUp() override { coretest::ensure_started(); }
};

TEST_F(User32, FindWindowFindsAHiddenWindowOfAnotherProcessInAnyCase) {
    auto other = coretest::start_other_program("hidden", "Zelvaro Ekran Koruyucusu");
    // A zero id means the other program never reported a window, and every lookup below would be
    // meaningless.
    ASSERT_NE(other.window, 0u);
    // The title match ignores case but must cover the whole title. A prefix finds nothing, and a
    // class name the window does not carry makes the lookup fail even with the right title.
    EXPECT_EQ(FindWindowA(nullptr, "zelvaro ekran KORUYUCUSU"), static_cast<HWND>(other.window));
    EXPECT_EQ(FindWindowA(nullptr, "Zelvaro Ekran Koruyucusu"), static_cast<HWND>(other.window));
    EXPECT_EQ(FindWindowA(nullptr, "Zelvaro Ekran"), 0);
    EXPECT_EQ(FindWindowA("SomeClass", "Zelvaro Ekran Koruyucusu"), 0);
    // Our own hidden form is found the same way.
    PanelForm f;
    f.Caption = "Our Hidden Form";
    // Load without Show leaves the form unmapped, so this checks that hidden windows of this
    // process are found too.
    Load(f);
    EXPECT_EQ(FindWindowA(nullptr, "our hidden form"), f.hWnd());
}

TEST_F(User32, GoneWindowsNeitherCrashNorAct) {
    testsupport::XClient xc;
    // The id is created and then destroyed, so it once named a real window but now names nothing;
    // each call below must report failure with 0.
    Window gone = xc.create_window("short-lived", 0, 0, 120, 80, true);
    xc.destroy_window(gone);
    const HWND h = static_cast<HWND>(gone);

    EXPECT_EQ(IsWindow(h), 0);
    EXPECT_EQ(IsWindow(0), 0);
    EXPECT_EQ(IsWindow(-1), 0);

    // Filled with marker values to prove that a failing GetClientRect leaves its output untouched.
    RECT r{1, 2, 3, 4};
    EXPECT_EQ(GetClientRect(h, &r), 0);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);

    PanelForm f;
    Load(f);
    const HWND panel = f.Panel.hWnd();
    // SetParent returns the previous parent on success (see the next test), so 0 signals refusal;
    // x_parent confirms the panel is still under the form.
    EXPECT_EQ(SetParent(panel, h), 0);  // into a gone window: no change
    EXPECT_EQ(coretest::x_parent(panel), static_cast<unsigned long>(f.hWnd()));
    EXPECT_EQ(SetParent(h, f.hWnd()), 0);  // a gone window itself
    EXPECT_EQ(SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE), 0);
    EXPECT_EQ(SendMessageA(h, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(SetWindowLongA(h, GWL_WNDPROC, AddressOf(DefaultWindowProc)), 0);
}

TEST_F(User32, PanelMovesIntoAnotherProgramsWindowAndBack) {
    auto host = coretest::start_other_program("host", "host window");
    ASSERT_NE(host.window, 0u);
    const HWND host_h = static_cast<HWND>(host.window);
    RECT r{};
    // The host program maps a 300 x 200 window. Its client rectangle starts at 0, 0, so right and
    // bottom are the width and height.
    ASSERT_EQ(GetClientRect(host_h, &r), 1);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);

    PanelForm f;
    Load(f);  // never shown, as a preview form is
    const HWND panel = f.Panel.hWnd();
    // The size is converted from pixels with the screen's twips-per-pixel factors, so the panel
    // matches the host's client area.
    f.Panel.Move(0, 0, static_cast<float>(r.right) * plat::Screen.TwipsPerPixelX(),
                 static_cast<float>(r.bottom) * plat::Screen.TwipsPerPixelY());
    EXPECT_EQ(SetParent(panel, host_h), f.hWnd());
    EXPECT_EQ(coretest::x_parent(panel), host.window);
    testsupport::XClient xc;
    // The form is never shown, yet the panel becomes viewable inside the mapped host. Mapping
    // reaches the server later, so the loop pumps until X reports it.
    EXPECT_TRUE(pump_until([&] { return xc.is_viewable(static_cast<Window>(panel)); }));
    RECT pr{};
    EXPECT_EQ(GetClientRect(panel, &pr), 1);
    EXPECT_EQ(pr.right, 300);
    EXPECT_EQ(pr.bottom, 200);

    // Moving the panel back returns the host as the previous parent. Under the unshown form the
    // panel stops being viewable.
    EXPECT_EQ(SetParent(panel, f.hWnd()), host_h);
    EXPECT_EQ(coretest::x_parent(panel), static_cast<unsigned long>(f.hWnd()));
    EXPECT_FALSE(xc.is_viewable(static_cast<Window>(panel)));
    Unload(f);
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(IsWindow(host_h), 1);  // theirs is left alone
}

TEST_F(User32, ActiveWindowIsZeroWhileAnotherProgramHasTheFocus) {
    PanelForm f;
    f.Show();
    f.Panel.SetFocus();
    // The loop runs for 100 ms so the focus events arrive before GetActiveWindow is read.
    plat::run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(GetActiveWindow(), f.hWnd());

    testsupport::XClient other;
    Window w = other.create_window("focus thief", 10, 10, 50, 50, true);
    other.focus(w);
    // Once another client holds the X input focus, no window of ours counts as active.
    EXPECT_EQ(GetActiveWindow(), 0);
    // A background program must not get its focus stolen by SetFocus.
    f.Panel.SetFocus();
    Window focus;
    int revert;
    XGetInputFocus(other.dpy(), &focus, &revert);
    EXPECT_EQ(focus, w);
    other.destroy_window(w);
}

TEST_F(User32, SetWindowPosTopmostRaisesAndShowsWithoutMovingOrActivating) {
    PanelForm f;
    float t = plat::Screen.TwipsPerPixelX();
    // Position and size are given in twips, scaling pixel values with the X factor on both axes.
    f.Move(10 * t, 20 * t, 100 * t, 80 * t);
    Load(f);
    testsupport::XClient other;
    Window w = other.create_window("cover", 0, 0, 300, 300, true);
    other.focus(w);
    // With SWP_NOSIZE and SWP_NOMOVE the 500, 500, 1, 1 arguments are ignored. SWP_SHOWWINDOW maps
    // the loaded but hidden form, and success returns 1.
    EXPECT_EQ(SetWindowPos(f.hWnd(), HWND_TOPMOST, 500, 500, 1, 1,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW),
              1);
    EXPECT_TRUE(pump_until([&] { return other.is_viewable(static_cast<Window>(f.hWnd())); }));
    EXPECT_TRUE(f.Visible());
    XWindowAttributes a{};
    XGetWindowAttributes(other.dpy(), static_cast<Window>(f.hWnd()), &a);
    EXPECT_EQ(a.x, 10);
    EXPECT_EQ(a.y, 20);
    EXPECT_EQ(a.width, 100);
    EXPECT_EQ(a.height, 80);
    // On top of the other program's window, which keeps the focus.
    const std::vector<Window> stack = other.children(other.root());
    auto ours = std::find(stack.begin(), stack.end(), static_cast<Window>(f.hWnd()));
    auto theirs = std::find(stack.begin(), stack.end(), w);
    EXPECT_GT(ours, theirs);
    Window focus;
    int revert;
    XGetInputFocus(other.dpy(), &focus, &revert);
    EXPECT_EQ(focus, w);
    other.destroy_window(w);
}

TEST_F(User32, ShowCursorKeepsADisplayCount) {
    PanelForm f;
    f.Show();
    // ShowCursor returns the count after its change. From a start of 0 the calls give -1, -2, -1
    // and 0, leaving the count where it began.
    const int start = cursor_display_count();
    EXPECT_EQ(ShowCursor(0), start - 1);
    EXPECT_EQ(ShowCursor(0), start - 2);
    EXPECT_EQ(ShowCursor(1), start - 1);
    EXPECT_EQ(ShowCursor(1), start);
}

TEST_F(User32, CursorPositionAndWarpMotion) {
    // Counts MouseMove events on the panel. The form measures in pixels, so the panel's 400 x 300
    // move below is in pixels.
    struct MoveForm : PanelForm {
        int moves = 0;
        MoveForm() {
            ScaleMode(ScalePixels);
            Panel.MouseMove = [this](std::int16_t, std::int16_t, float, float) { ++moves; };
        }
    } f;
    f.Move(0, 0, 400 * plat::Screen.TwipsPerPixelX(), 300 * plat::Screen.TwipsPerPixelY());
    f.Panel.Move(0, 0, 400, 300);
    f.Show();
    plat::run_for(std::chrono::milliseconds(100));
    // Motion from showing the form is discarded, so only the warp's motion can raise the count.
    f.moves = 0;
    EXPECT_EQ(SetCursorPos(123, 45), 1);
    POINT p{};
    EXPECT_EQ(GetCursorPos(&p), 1);
    EXPECT_EQ(p.x, 123);
    EXPECT_EQ(p.y, 45);
    // The warp's own motion arrives as a mouse move.
    EXPECT_TRUE(pump_until([&] { return f.moves > 0; }));
}

}  // namespace
