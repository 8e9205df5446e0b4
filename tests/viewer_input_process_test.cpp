// Real input on the built program: XTest keys, pointer and wheel, and the
// active-window exit.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/viewer_sync.h"
#include "tests/support/xclient.h"

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::kViewerCaption;
using testsupport::difference;
using testsupport::XClient;

namespace {

// The viewer, shown, drawn and taking keys (form is 0 when it never was).
struct Viewer {
    XClient x;
    Child child{{testsupport::zelvaro_path(), "/S"}};
    Window form = 0;
    Viewer() {
        const Window w = x.wait_for_viewable(kViewerCaption, 15s);
        if (w && testsupport::wait_for_viewer_to_catch_up(x, w)) form = w;
    }
    // Pointer moves sent so far are handled and drawn.
    bool caught_up() { return testsupport::wait_for_viewer_to_catch_up(x, form); }
    // Waits until the screen, against a shot, meets the test; false when time is up.
    bool wait_for_view(const std::function<bool(const std::vector<std::uint8_t>&)>& test) {
        for (auto end = std::chrono::steady_clock::now() + 10s; !test(x.grab());
             std::this_thread::sleep_for(20ms))
            if (std::chrono::steady_clock::now() >= end) return false;
        return true;
    }
};

}  // namespace

TEST(RealInput, KeysPointerAndWheelTurnAndZoomThePicture) {
    Viewer v;
    ASSERT_NE(v.form, 0u) << v.child.output();
    // Outside the notice box, which stands in the middle for the first seconds.
    const auto before = v.x.settled_grab();
    for (int i = 0; i < 10; ++i) v.x.key(XK_Right);
    EXPECT_TRUE(v.wait_for_view([&](const auto& now) { return difference(before, now, 0, 0, 1024, 300) > 4.0; }));
    const auto turned = v.x.settled_grab();
    EXPECT_GT(difference(before, turned, 0, 0, 1024, 300), 4.0);

    // Ten degrees to the right, then ten back: the same picture again.
    for (int i = 0; i < 10; ++i) v.x.key(XK_Left);
    EXPECT_TRUE(v.wait_for_view([&](const auto& now) { return difference(before, now, 0, 0, 1024, 300) < 1.0; }));
    EXPECT_LT(difference(before, v.x.settled_grab(), 0, 0, 1024, 300), 1.0);

    // The pointer turns the view, one event late: each move is handled
    // before the next, so that each is its own event.
    for (int i = 0; i < 8; ++i) {
        v.x.move_pointer(400 + 30 * i, 300);
        ASSERT_TRUE(v.caught_up());
    }
    const auto looked = v.x.settled_grab();
    EXPECT_GT(difference(before, looked, 0, 0, 1024, 300), 4.0);

    // Wheel toward the user widens the view.
    v.x.click(5);
    v.x.click(5);
    EXPECT_TRUE(v.wait_for_view([&](const auto& now) { return difference(looked, now, 0, 0, 1024, 300) > 2.0; }));
    EXPECT_GT(difference(looked, v.x.settled_grab(), 0, 0, 1024, 300), 2.0);

    v.x.key(XK_F10);
    EXPECT_TRUE(v.child.wait_exit(5s));
    EXPECT_TRUE(v.child.exited_normally());
}

TEST(RealInput, ShiftF1ShowsTheHelpBoxCentred) {
    Viewer v;
    ASSERT_NE(v.form, 0u) << v.child.output();
    v.x.key(XK_F1, true);
    EXPECT_TRUE(v.wait_for_view([](const auto& now) { return testsupport::help_box_mismatch(now) < 6.0; }));
    const auto shot = v.x.settled_grab();
    EXPECT_LT(testsupport::help_box_mismatch(shot), 6.0);
    v.x.key(XK_Escape);  // the help is shown: Escape leaves
    EXPECT_TRUE(v.child.wait_exit(5s));
    EXPECT_TRUE(v.child.exited_normally());
}

TEST(RealInput, AnotherProgramTakingTheFocusEndsTheViewer) {
    Viewer v;
    // Its timer has found the viewer active and looked again.
    ASSERT_NE(v.form, 0u) << v.child.output();
    EXPECT_TRUE(v.child.running()) << "ended while it kept the focus";
    Window other = v.x.create_window("another program", 50, 50, 300, 200, true);
    v.x.focus(other);
    EXPECT_TRUE(v.child.wait_exit(5s));
    EXPECT_TRUE(v.child.exited_normally());
    v.x.destroy_window(other);
}
