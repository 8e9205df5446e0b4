// Window procedures and the messages that X input becomes.
// gtest and our headers come before Xlib, which defines None as a macro.
#include <gtest/gtest.h>

#include <vector>

#include "platform/app.h"
#include "platform/forms.h"
#include "platform/user32.h"
#include "tests/platform_core_support.h"
#include "tests/support/xclient.h"

#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

using namespace plat;
using coretest::pump_until;

namespace {

// A borderless form at a known place with one picture box filling it.
struct TestForm : Form {
    // Built after the Form base, which it takes as its parent.
    PictureBox Box{*this};
    TestForm() {
        Caption = "messages test form";
        BorderStyle = 0;
        ScaleMode(ScalePixels);
        Box.ScaleMode(ScalePixels);
        Box.BorderStyle(0);
    }
    // Places the form at screen pixel (100, 100), 200 by 150 pixels, with pixels turned into twips
    // by the screen factor. It puts the box at the form's origin in the form's pixel scale, so
    // screen point (150, 150) is box point (50, 50) and screen point (233, 211) is box point (133,
    // 111).
    void place() {
        float t = plat::Screen.TwipsPerPixelX();
        Move(100 * t, 100 * t, 200 * t, 150 * t);
        Box.Move(0, 0, 200, 150);
    }
};

// One window-procedure call as logged: who is 'h' for hook_proc or 'b' for base_proc, followed by
// the arguments and the value returned.
struct Seen {
    char who;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result;
};
// Log shared by both procedures, in call order; SetUp clears it for each test.
std::vector<Seen> g_seen;
// Procedures that base_proc and hook_proc replaced, as SetWindowLongA returned them; each
// procedure forwards to its own.
LONG g_base_prev = 0;
LONG g_hook_prev = 0;
// When set, hook_proc answers WM_CLOSE with 0 and never forwards it. SetUp does not reset it, so
// each test that relies on it sets it.
bool g_swallow_close = true;

// Forwards to the previous procedure for its effects but returns the message number plus 7, so a
// result the hook passes back can be recognised: 0x0401 gives 0x0408. It logs after forwarding, so
// nested calls from the previous procedure come earlier in the log.
LRESULT base_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    CallWindowProcA(g_base_prev, h, m, w, l);
    LRESULT r = static_cast<LRESULT>(m) + 7;
    g_seen.push_back({'b', m, w, l, r});
    return r;
}

LRESULT hook_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Logs on entry, before forwarding, so its entry precedes base_proc's. The result is filled in
    // later by index, because the nested push_back may reallocate the vector and invalidate a
    // reference.
    size_t at = g_seen.size();
    g_seen.push_back({'h', m, w, l, 0});
    if (m == WM_CLOSE && g_swallow_close) return 0;
    LRESULT r = CallWindowProcA(g_hook_prev, h, m, w, l);
    g_seen[at].result = r;
    return r;
}

// Entries from that procedure for that message; each bool adds 0 or 1.
int count_of(char who, UINT msg) {
    int n = 0;
    for (auto& s : g_seen) n += s.who == who && s.msg == msg;
    return n;
}

class Messages : public ::testing::Test {
protected:
    // Every test starts with the form shown, focus on the box and the pointer at box point (50,
    // 50). The 100 ms run lets that window traffic settle before procedures are installed.
    void SetUp() override {
        coretest::ensure_started();
        g_seen.clear();
        form.place();
        form.Show();
        form.Box.SetFocus();
        xc.move_pointer(150, 150);
        plat::run_for(std::chrono::milliseconds(100));
    }
    TestForm form;
    testsupport::XClient xc;
};

TEST_F(Messages, HookSeesEveryMessageFirstAndPassesResultsBack) {
    HWND box = form.Box.hWnd();
    ASSERT_NE(box, 0);
    // Installed in two steps, so dispatch runs hook_proc, then base_proc, then DefaultWindowProc;
    // each call returns what it replaced.
    g_base_prev = SetWindowLongA(box, GWL_WNDPROC, AddressOf(base_proc));
    EXPECT_EQ(g_base_prev, AddressOf(DefaultWindowProc));
    g_hook_prev = SetWindowLongA(box, GWL_WNDPROC, AddressOf(hook_proc));
    EXPECT_EQ(g_hook_prev, AddressOf(base_proc));
    g_swallow_close = true;

    // A message number with no built-in meaning goes through the chain synchronously, and
    // base_proc's number-plus-7 result must come back through the hook.
    EXPECT_EQ(SendMessageA(box, 0x0401, 5, 6), 0x0401 + 7);

    // Real input and window traffic.
    xc.key(XK_F10);
    // Together with the F10 press, these should produce WM_KEYDOWN, WM_MOUSEMOVE, WM_MOUSEWHEEL
    // from button 4, and WM_CLOSE from another client's close request.
    xc.move_pointer(160, 170);
    xc.click(4);
    xc.send_close(static_cast<Window>(box));
    ASSERT_TRUE(pump_until([] {
        return count_of('h', WM_KEYDOWN) && count_of('h', WM_MOUSEMOVE) && count_of('h', WM_MOUSEWHEEL) &&
               count_of('h', WM_CLOSE);
    }));

    // Every message reached the hook first, then the previous procedure
    // with the same arguments; its result came back unchanged.
    for (size_t i = 0; i < g_seen.size(); ++i) {
        // Only base entries are checked, each against the entry just before it, which must be the
        // hook's with the same arguments and result.
        if (g_seen[i].who != 'b') continue;
        ASSERT_GT(i, 0u);
        const Seen& h = g_seen[i - 1];
        EXPECT_EQ(h.who, 'h');
        EXPECT_EQ(h.msg, g_seen[i].msg);
        EXPECT_EQ(h.wp, g_seen[i].wp);
        EXPECT_EQ(h.lp, g_seen[i].lp);
        EXPECT_EQ(h.result, g_seen[i].result);
    }
    // The swallowed close request keeps the window.
    EXPECT_EQ(count_of('b', WM_CLOSE), 0);
    // The hook returned 0 without forwarding, so the window and the box's handle survive.
    EXPECT_TRUE(IsWindow(box));
    EXPECT_EQ(form.Box.hWnd(), box);

    // A window not ours keeps nothing.
    EXPECT_EQ(SetWindowLongA(static_cast<HWND>(xc.root()), GWL_WNDPROC, AddressOf(hook_proc)), 0);
    // Setting a procedure on the X root window, which the toolkit did not create, or on handle 0,
    // returns 0.
    EXPECT_EQ(SetWindowLongA(0, GWL_WNDPROC, AddressOf(hook_proc)), 0);

    // Unhooked, the default close destroys the child window.
    SetWindowLongA(box, GWL_WNDPROC, g_base_prev);
    // g_base_prev holds DefaultWindowProc, so the line above removed both hook_proc and base_proc,
    // and this close gets the default handling.
    xc.send_close(static_cast<Window>(box));
    // Destroying the window clears the box's handle, which is what the wait watches.
    ASSERT_TRUE(pump_until([&] { return form.Box.hWnd() == 0; }));
    EXPECT_FALSE(IsWindow(box));
}

TEST_F(Messages, WheelCarriesTheTurnsDirection) {
    HWND box = form.Box.hWnd();
    g_hook_prev = SetWindowLongA(box, GWL_WNDPROC, AddressOf(hook_proc));
    // Button 4 once, then button 5 twice; each click becomes one wheel message.
    for (int button : {4, 5, 5}) xc.click(button);
    ASSERT_TRUE(pump_until([] { return count_of('h', WM_MOUSEWHEEL) == 3; }));
    // The signed delta is in the high word of wParam. Casting to int16_t after the shift restores
    // its sign, so a turn the other way reads -120 instead of 65416.
    std::vector<int> deltas;
    for (auto& s : g_seen)
        if (s.msg == WM_MOUSEWHEEL) deltas.push_back(static_cast<std::int16_t>(s.wp >> 16));
    EXPECT_EQ(deltas, (std::vector<int>{120, -120, -120}));
    SetWindowLongA(box, GWL_WNDPROC, g_hook_prev);
}

TEST_F(Messages, KeysArriveAsVirtualKeyCodesWithShiftState) {
    struct Case {
        unsigned long keysym;
        bool shift;
        int code;
        int shift_state;
    };
    // Each case is a keysym, whether Shift is held, the expected code and the expected shift
    // argument. The keysym a reports 'A', and only the F3 case is shifted, with shift state 1.
    const Case cases[] = {{XK_F1, false, 0x70, 0},    {XK_F12, false, 0x7B, 0},  {XK_Escape, false, 27, 0},
                          {XK_Return, false, 13, 0},  {XK_space, false, 32, 0},  {XK_Home, false, 36, 0},
                          {XK_End, false, 35, 0},     {XK_Prior, false, 33, 0},  {XK_Next, false, 34, 0},
                          {XK_Left, false, 37, 0},    {XK_Up, false, 38, 0},     {XK_Right, false, 39, 0},
                          {XK_Down, false, 40, 0},    {XK_a, false, 'A', 0},     {XK_7, false, '7', 0},
                          {XK_F3, true, 0x72, 1}};
    std::vector<std::pair<int, int>> got;
    form.Box.KeyDown = [&](std::int16_t& code, std::int16_t shift) {
        // A held Shift arrives as its own key press, so VK_SHIFT is skipped to keep one entry per
        // case.
        if (code != VK_SHIFT) got.emplace_back(code, shift);
    };
    for (const Case& c : cases) xc.key(c.keysym, c.shift);
    ASSERT_TRUE(pump_until([&] { return got.size() >= std::size(cases); }));
    // The wait needs at least as many codes; this check then demands exactly as many, so any extra
    // key event fails.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].code) << "case " << i;
        EXPECT_EQ(got[i].second, cases[i].shift_state) << "case " << i;
    }
}

// Every key press reaches the program, punctuation and system keys included,
// and the keypad gives digits while Num Lock is on.
TEST_F(Messages, EveryKeyHasACodeAndTheKeypadFollowsNumLock) {
    std::vector<int> got;
    form.Box.KeyDown = [&](std::int16_t& code, std::int16_t) { got.push_back(code); };
    // The modifier bit that XKB binds to Num Lock on this server; without one the lock cannot be
    // toggled.
    const unsigned num_lock = XkbKeysymToModifiers(xc.dpy(), XK_Num_Lock);
    ASSERT_NE(num_lock, 0u);
    auto lock = [&](bool on) {
        // Sets or clears only the Num Lock bit among the locked modifiers. XSync makes the server
        // apply it before any keys are sent.
        XkbLockModifiers(xc.dpy(), XkbUseCoreKbd, num_lock, on ? num_lock : 0);
        XSync(xc.dpy(), False);
    };
    auto press = [&](const std::vector<unsigned long>& keys) {
        got.clear();
        for (auto k : keys) xc.key(k);
        // Returns a copy of this batch's codes only, since got is cleared first.
        EXPECT_TRUE(pump_until([&] { return got.size() >= keys.size(); }));
        return got;
    };
    lock(false);
    // With Num Lock off, keypad Home and Up report the same codes as the plain Home and Up keys.
    EXPECT_EQ(press({XK_comma, XK_bracketleft, XK_slash, XK_Super_L, XK_Print, XK_KP_Home, XK_KP_Up, XK_KP_Begin}),
              (std::vector<int>{0xBC, 0xDB, 0xBF, 0x5B, 0x2C, VK_HOME, VK_UP, 0x0C}));
    lock(true);
    // With Num Lock on, the same keypad keys report other codes, while plain Home is unchanged.
    EXPECT_EQ(press({XK_KP_Home, XK_KP_Up, XK_KP_Begin, XK_KP_Next, XK_Home}),
              (std::vector<int>{0x67, 0x68, 0x65, 0x63, VK_HOME}));
    // Leaves Num Lock off for later tests on the same X server.
    lock(false);
}

TEST_F(Messages, BurstOfPointerMotionIsFoldedIntoFewMoves) {
    int moves = 0;
    float last_x = -1, last_y = -1;
    form.Box.MouseMove = [&](std::int16_t, std::int16_t, float x, float y) {
        ++moves;
        last_x = x;
        last_y = y;
    };
    // Thousands of motions while the program is busy elsewhere.
    for (int i = 0; i < 3000; ++i) XTestFakeMotionEvent(xc.dpy(), -1, 110 + i % 150, 110 + i % 100, CurrentTime);
    // The preceding XTest motions on the current screen cycle through screen x 110..259 and y
    // 110..209, all inside the box. This final move lands at box (133, 111).
    xc.move_pointer(233, 211);
    plat::run_for(std::chrono::milliseconds(300));
    EXPECT_GE(moves, 1);
    // At most 20 MouseMove events for 3001 motions means the queued motion was folded, not
    // delivered one event at a time.
    EXPECT_LE(moves, 20);
    // The last one carries the latest position, in the box's units.
    EXPECT_EQ(last_x, 133);
    EXPECT_EQ(last_y, 111);
}

TEST_F(Messages, CloseRequestFromAnotherClientReachesTheChildWindow) {
    HWND box = form.Box.hWnd();
    g_hook_prev = SetWindowLongA(box, GWL_WNDPROC, AddressOf(hook_proc));
    g_swallow_close = true;
    xc.send_close(static_cast<Window>(box));
    // Exactly one WM_CLOSE, and the form stays loaded because the hook swallowed it.
    ASSERT_TRUE(pump_until([] { return count_of('h', WM_CLOSE) == 1; }));
    EXPECT_TRUE(IsWindow(box));
    EXPECT_TRUE(form.Loaded());
    SetWindowLongA(box, GWL_WNDPROC, g_hook_prev);
}

}  // namespace
