// Real input on the built program: XTest keys, pointer and wheel, and the
// active-window exit.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/xclient.h"

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::kViewerCaption;
using testsupport::difference;
using testsupport::XClient;

namespace {

struct Viewer {
    XClient x;
    Child child{{testsupport::zelvaro_path(), "/S"}};
    Viewer() {
        x.wait_for_viewable(kViewerCaption, 15s);
        std::this_thread::sleep_for(400ms);
    }
};

}  // namespace

TEST(RealInput, KeysPointerAndWheelTurnAndZoomThePicture) {
    Viewer v;
    ASSERT_TRUE(v.child.running()) << v.child.output();
    // Outside the notice box, which stands in the middle for the first seconds.
    const auto before = v.x.settled_grab();
    for (int i = 0; i < 10; ++i) v.x.key(XK_Right);
    std::this_thread::sleep_for(300ms);
    const auto turned = v.x.settled_grab();
    EXPECT_GT(difference(before, turned, 0, 0, 1024, 300), 4.0);

    // Ten degrees to the right, then ten back: the same picture again.
    for (int i = 0; i < 10; ++i) v.x.key(XK_Left);
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(difference(before, v.x.settled_grab(), 0, 0, 1024, 300), 1.0);

    // The pointer turns the view, one event late: moves apart in time, so
    // that each is its own event.
    for (int i = 0; i < 8; ++i) {
        v.x.move_pointer(400 + 30 * i, 300);
        std::this_thread::sleep_for(60ms);
    }
    std::this_thread::sleep_for(300ms);
    const auto looked = v.x.settled_grab();
    EXPECT_GT(difference(before, looked, 0, 0, 1024, 300), 4.0);

    // Wheel toward the user widens the view.
    v.x.click(5);
    v.x.click(5);
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(difference(looked, v.x.settled_grab(), 0, 0, 1024, 300), 2.0);

    v.x.key(XK_F10);
    EXPECT_TRUE(v.child.wait_exit(5s));
    EXPECT_TRUE(v.child.exited_normally());
}

TEST(RealInput, ShiftF1ShowsTheHelpBoxCentred) {
    Viewer v;
    v.x.key(XK_F1, true);
    std::this_thread::sleep_for(400ms);
    const auto shot = v.x.settled_grab();
    EXPECT_LT(testsupport::help_box_mismatch(shot), 6.0);
    v.x.key(XK_Escape);  // the help is shown: Escape leaves
    EXPECT_TRUE(v.child.wait_exit(5s));
    EXPECT_TRUE(v.child.exited_normally());
}

TEST(RealInput, AnotherProgramTakingTheFocusEndsTheViewer) {
    Viewer v;
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(v.child.running()) << "ended while it kept the focus";
    Window other = v.x.create_window("another program", 50, 50, 300, 200, true);
    v.x.focus(other);
    EXPECT_TRUE(v.child.wait_exit(5s));
    EXPECT_TRUE(v.child.exited_normally());
    v.x.destroy_window(other);
}
