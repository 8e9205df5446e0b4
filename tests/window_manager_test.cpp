// The built program on a desktop with a window manager (openbox): the
// viewer asks for full screen, above the others and out of the taskbar, and
// its exits work as without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/xclient.h"
#include "tests/support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::kViewerCaption;
using testsupport::XClient;

namespace {

std::unique_ptr<Child> g_wm;

std::vector<std::string> atom_list(XClient& x, Window w, const char* property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(x.dpy(), w, XInternAtom(x.dpy(), property, False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(x.dpy(), atoms[i]);
            names.emplace_back(name);
            XFree(name);
        }
        XFree(data);
    }
    return names;
}

// Windows come and go while the tree is walked; a vanished one is no error.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

bool has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

TEST(WindowManager, ViewerIsFullScreenAboveAndOutOfTheTaskbar) {
    XClient x;
    Child viewer({testsupport::zelvaro_path(), "/S"});
    Window w = x.wait_for_viewable(kViewerCaption, 10s);
    ASSERT_NE(w, 0u) << viewer.output();
    std::this_thread::sleep_for(800ms);
    const auto state = atom_list(x, w, "_NET_WM_STATE");
    EXPECT_TRUE(has(state, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_TRUE(has(state, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    int left, top, width, height;
    ASSERT_TRUE(x.geometry(w, &left, &top, &width, &height));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_TRUE(viewer.running()) << "the viewer ended on its own under a window manager";
    x.key(XK_F10);
    EXPECT_TRUE(viewer.wait_exit(5s));
    EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
}

TEST(WindowManager, ConfigureWindowIsCentredAndItsCloseBoxEndsIt) {
    XClient x;
    Child configure({testsupport::zelvaro_path(), "/C"});
    Window w = x.wait_for_viewable(kViewerCaption, 10s);
    ASSERT_NE(w, 0u) << configure.output();
    std::this_thread::sleep_for(500ms);
    int left, top, width, height;
    ASSERT_TRUE(x.geometry(w, &left, &top, &width, &height));
    EXPECT_EQ(width, 650);
    EXPECT_EQ(height, 241);
    EXPECT_NEAR(left + width / 2.0, 512, 12);  // the frame's title bar shifts it a little
    EXPECT_NEAR(top + height / 2.0, 384, 24);
    x.send_close(w);
    EXPECT_TRUE(configure.wait_exit(5s));
    EXPECT_TRUE(configure.exited_normally());
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::start_shared_xvfb();
    XSetErrorHandler(ignore_x_errors);
    g_wm = std::make_unique<Child>(std::vector<std::string>{"openbox"});
    {
        XClient x;
        x.wait_for_window_manager(true, 5s);
    }
    const int rc = RUN_ALL_TESTS();
    g_wm.reset();
    std::fflush(nullptr);
    testsupport::stop_shared_xvfb();
    _exit(rc);
}
