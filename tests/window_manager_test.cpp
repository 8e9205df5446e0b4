// The built program on a desktop with a window manager (openbox): the
// viewer asks for full screen, above the others and out of the taskbar, and
// its exits work as without one; every window names the program, and the
// dialogs are fixed-size dialogs of their owner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/password.h"
#include "platform/registry.h"
#include "tests/support/process.h"
#include "tests/support/viewer_sync.h"
#include "tests/support/xclient.h"
#include "tests/support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::kViewerCaption;
using testsupport::XClient;

namespace {

std::unique_ptr<Child> g_wm;

// Windows come and go while the tree is walked; a vanished one is no error.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

bool has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The class, process and host by which desktops know the program's windows.
void expect_program_window(XClient& x, Window w, pid_t pid) {
    EXPECT_EQ(x.property_text(w, "WM_CLASS"), std::string("zelvaro\0Zelvaro\0", 16));
    EXPECT_EQ(x.property_values(w, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(pid)});
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(x.property_text(w, "WM_CLIENT_MACHINE"), host);
}

// A dialog of its owner (0: none), of a fixed size, without minimise and
// maximise.
void expect_dialog(XClient& x, Window w, Window owner) {
    EXPECT_EQ(x.atom_names(w, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
    if (owner) {
        EXPECT_EQ(x.property_values(w, "WM_TRANSIENT_FOR"), std::vector<unsigned long>{owner});
    }
    XSizeHints hints{};
    long supplied = 0;
    int left, top, width, height;
    ASSERT_TRUE(XGetWMNormalHints(x.dpy(), w, &hints, &supplied));
    ASSERT_TRUE(x.geometry(w, &left, &top, &width, &height));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, width);
    EXPECT_EQ(hints.max_width, width);
    EXPECT_EQ(hints.min_height, height);
    EXPECT_EQ(hints.max_height, height);
    // Asked of every window manager that reads the old hints: no minimise
    // or maximise, as function or as button.
    const std::vector<unsigned long> motif = x.property_values(w, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[0] & 3, 3u) << "functions and decorations given";
    EXPECT_EQ(motif[1] & (1 | 8 | 16), 0u) << "functions";
    EXPECT_EQ(motif[2] & (1 | 32 | 64), 0u) << "decorations";
    // What this window manager allows (it keeps minimise for every managed
    // window).
    std::vector<std::string> actions;
    for (int i = 0; i < 250 && actions.empty(); ++i) {
        actions = x.atom_names(w, "_NET_WM_ALLOWED_ACTIONS");
        if (actions.empty()) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(has(actions, "_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(has(actions, "_NET_WM_ACTION_MOVE"));
    for (const char* refused : {"_NET_WM_ACTION_MAXIMIZE_HORZ",
                                "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        EXPECT_FALSE(has(actions, refused)) << refused;
}

}  // namespace

// Kept above all other windows: on every desktop, and with nothing to move,
// resize, minimise or close it by, whatever the password setting.
TEST(WindowManager, ViewerIsFullScreenAboveOnEveryDesktopAndOutOfTheTaskbar) {
    XClient x;
    Child viewer({testsupport::zelvaro_path(), "/S"});
    Window w = x.wait_for_viewable(kViewerCaption, 10s);
    ASSERT_NE(w, 0u) << viewer.output();
    // Its show has sent its requests once its timer runs; the window manager
    // has acted on them; the viewer has seen what it did.
    ASSERT_TRUE(testsupport::wait_for_viewer_to_catch_up(x, w)) << viewer.output();
    ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
    ASSERT_TRUE(testsupport::wait_for_viewer_to_catch_up(x, w)) << viewer.output();
    expect_program_window(x, w, viewer.pid());
    const auto state = x.atom_names(w, "_NET_WM_STATE");
    EXPECT_TRUE(has(state, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_TRUE(has(state, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    const std::vector<unsigned long> desktop = x.property_values(w, "_NET_WM_DESKTOP");
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(desktop[0] & 0xFFFFFFFFul, 0xFFFFFFFFul) << "every desktop";
    const std::vector<unsigned long> motif = x.property_values(w, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[0] & 3, 3u) << "functions and decorations given";
    EXPECT_EQ(motif[1], 0u) << "functions";
    EXPECT_EQ(motif[2], 0u) << "decorations";
    int left, top, width, height;
    ASSERT_TRUE(x.geometry(w, &left, &top, &width, &height));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_TRUE(viewer.running()) << "the viewer ended on its own under a window manager";

    // A pager's switch to the second desktop leaves the viewer in sight.
    x.switch_desktop(1);
    ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
    EXPECT_EQ(x.property_values(x.root(), "_NET_CURRENT_DESKTOP"), std::vector<unsigned long>{1});
    EXPECT_TRUE(x.is_viewable(w)) << "the viewer stayed on the first desktop";
    x.switch_desktop(0);
    ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
    EXPECT_TRUE(viewer.running());
    x.key(XK_F10);
    EXPECT_TRUE(viewer.wait_exit(5s));
    EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
}

TEST(WindowManager, ConfigureWindowIsCentredAndItsCloseBoxEndsIt) {
    XClient x;
    Child configure({testsupport::zelvaro_path(), "/C"});
    Window w = x.wait_for_viewable(kViewerCaption, 10s);
    ASSERT_NE(w, 0u) << configure.output();
    // Placed by the window manager before it showed it; nothing moves it after.
    ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
    int left, top, width, height;
    ASSERT_TRUE(x.geometry(w, &left, &top, &width, &height));
    EXPECT_EQ(width, 650);
    EXPECT_EQ(height, 241);
    EXPECT_NEAR(left + width / 2.0, 512, 12);  // the frame's title bar shifts it a little
    EXPECT_NEAR(top + height / 2.0, 384, 24);
    expect_program_window(x, w, configure.pid());
    x.send_close(w);
    EXPECT_TRUE(configure.wait_exit(5s));
    EXPECT_TRUE(configure.exited_normally());
}

TEST(WindowManager, PasswordDialogAndMessageBoxAreFixedSizeDialogs) {
    {
        // The password change, owned by the host's window.
        XClient x;
        Window host = x.create_window("display settings", 100, 100, 400, 300, true);
        Child change({testsupport::zelvaro_path(), "/A " + std::to_string(host)});
        Window dialog = x.wait_for_viewable("Change Password", 10s);
        ASSERT_NE(dialog, 0u) << change.output();
        expect_program_window(x, dialog, change.pid());
        expect_dialog(x, dialog, host);
        x.send_close(dialog);
        EXPECT_TRUE(change.wait_exit(5s));
        x.destroy_window(host);
    }
    {
        // The set-up's box, on a desktop whose server has no GLX.
        testsupport::Xvfb bare(testsupport::XvfbOptions{1024, 768, 96, false});
        XClient x(bare.display().c_str());
        Child manager({"openbox"}, {{"DISPLAY", bare.display()}});
        ASSERT_TRUE(x.wait_for_window_manager_to_map(15s)) << manager.output();
        Child viewer({testsupport::zelvaro_path(), "/S"}, {{"DISPLAY", bare.display()}});
        Window box = x.wait_for_viewable("Fatal Error In Zelvaro Ekran Koruyucusu", 10s);
        ASSERT_NE(box, 0u) << viewer.output();
        expect_program_window(x, box, viewer.pid());
        expect_dialog(x, box, 0);
        x.send_close(box);
        EXPECT_TRUE(viewer.wait_exit(5s));
    }
}

// With no password in use, switching to another program ends the viewer at
// once, as its deactivation exit says. Neither the desktop setting alone nor
// a stored password alone puts a password in use: it takes both.
TEST(WindowManager, WithoutAPasswordAltTabEndsTheViewer) {
    const fs::path setting =
        fs::path(plat::registry_folder()) / "HKEY_CURRENT_USER" / "Control Panel" / "Desktop" / "ScreenSaveUsePassword";
    const struct {
        const char* name;
        bool setting_on;
        bool password_stored;
    } cases[] = {
        {"setting off, no password stored", false, false},
        {"setting off, a password stored", false, true},
        {"setting on, no password stored", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::set_screen_saver_password(c.password_stored ? "Gizli-42" : "");
        fs::create_directories(setting.parent_path());
        std::ofstream(setting) << "dword\n" << (c.setting_on ? 1 : 0) << "\n";
        XClient x;
        Window other = x.create_window("another program", 100, 100, 300, 200, true);
        Child viewer({testsupport::zelvaro_path(), "/S"});
        const Window w = x.wait_for_viewable(kViewerCaption, 10s);
        ASSERT_NE(w, 0u) << viewer.output();
        // Its timer has found the viewer active (and the window manager has its
        // requests) before the switch.
        ASSERT_TRUE(testsupport::wait_for_viewer_to_catch_up(x, w)) << viewer.output();
        // Held as a hand holds them: the window manager acts on the press.
        x.press({XK_Alt_L, XK_Tab});
        ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
        x.release({XK_Alt_L, XK_Tab});
        EXPECT_TRUE(viewer.wait_exit(5s)) << "Alt+Tab did not end the viewer";
        EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
        viewer.kill_now();
        x.destroy_window(other);
    }
    fs::remove(setting);
    plat::set_screen_saver_password("");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::start_shared_xvfb();
    XSetErrorHandler(ignore_x_errors);
    g_wm = std::make_unique<Child>(std::vector<std::string>{"openbox"});
    {
        XClient x;
        x.wait_for_window_manager_to_map(15s);
    }
    const int rc = RUN_ALL_TESTS();
    g_wm.reset();
    std::fflush(nullptr);
    testsupport::stop_shared_xvfb();
    _exit(rc);
}
