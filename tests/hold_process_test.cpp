// The built program's hold on the keyboard and the pointer against another
// program of the same user: one that takes the hold's windows away and
// grabs the keyboard, unmaps the prompt again and again, changes the
// screen's size, or sends the viewer forged events.
#include <gtest/gtest.h>
// Xlib's macros after the test framework's headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/password.h"
#include "tests/support/guarded.h"
#include "tests/support/process.h"
#include "tests/support/xclient.h"
#include "tests/support/xvfb.h"

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

std::string where(XClient& x, Window w) {
    int left = 0, top = 0, width = 0, height = 0;
    if (!x.geometry(w, &left, &top, &width, &height)) return "gone";
    return std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(left) + "," +
           std::to_string(top) + (x.is_viewable(w) ? "" : ", not shown");
}

std::string screen_text(XClient& x) {
    int sw = 0, sh = 0;
    screen_size(x, &sw, &sh);
    return std::to_string(sw) + "x" + std::to_string(sh);
}

// Shown in the middle of the screen, and every pixel of it on the screen.
bool centred_on_screen(XClient& x, Window w) {
    int left = 0, top = 0, width = 0, height = 0, sw = 0, sh = 0;
    screen_size(x, &sw, &sh);
    return x.is_viewable(w) && x.geometry(w, &left, &top, &width, &height) && left >= 0 && top >= 0 &&
           left + width <= sw && top + height <= sh && std::abs(2 * left + width - sw) <= 2 &&
           std::abs(2 * top + height - sh) <= 2;
}

int quiet_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Each test starts with a password in use.
class HoldProgram : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_asks_for_password(true);
        plat::set_screen_saver_password("Gizli-42");
    }
};

// Another program takes away the window that holds the keyboard, or the
// focus, and asks for the keyboard in the same batch of requests: a grab
// that ended with its window would be its own. Its grab must be refused or
// get no key, what it took is back within a moment, and the password typed
// next ends the viewer. Without and with a window manager.
TEST_F(HoldProgram, TakingAWindowAwayLetsNoGrabIn) {
    struct Case {
        const char* name;
        bool prompt_open;
        std::function<void(Display*, Window own, Window target)> take_away;
    };
    const Case cases[] = {
        {"unmaps the viewer", false, [](Display* d, Window, Window form) { XUnmapWindow(d, form); }},
        {"unmaps the prompt", true, [](Display* d, Window, Window prompt) { XUnmapWindow(d, prompt); }},
        {"reparents the viewer into its own window", false,
         [](Display* d, Window own, Window form) { XReparentWindow(d, form, own, 0, 0); }},
        {"reparents the prompt into its own window", true,
         [](Display* d, Window own, Window prompt) { XReparentWindow(d, prompt, own, 0, 0); }},
        // Keys typed next are reported on a window of another program's, or
        // on the viewer (under the pointer), not on the prompt.
        {"moves the focus to its own window", true,
         [](Display* d, Window own, Window) { XSetInputFocus(d, own, RevertToParent, CurrentTime); }},
        {"moves the focus to PointerRoot", true,
         [](Display* d, Window, Window) { XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime); }},
    };
    XClient x;
    for (bool with_manager : {false, true}) {
        std::optional<WindowManager> manager;
        if (with_manager) {
            manager.emplace(x);
            ASSERT_TRUE(manager->running()) << manager->output();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (with_manager ? ", window manager" : ", no window manager"));
            OtherProgram other(100, 100, 400, 300);
            if (with_manager) {
                ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
            }
            x.move_pointer(300, 250);
            Child viewer({zelvaro_path(), "/S"});
            const Window form = wait_for_guarding_viewer(x);
            ASSERT_NE(form, 0u) << viewer.output();
            Window prompt = 0;
            if (c.prompt_open) {
                x.key(XK_F10);
                prompt = wait_for_dialog(x, kPrompt);
                ASSERT_NE(prompt, 0u) << viewer.output();
            }

            Display* d = other.x.dpy();
            c.take_away(d, other.win, prompt ? prompt : form);
            // The grab's reply is awaited, so both requests go out together.
            const int grabbed = XGrabKeyboard(d, other.win, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            other.x.sync();
            const char* its_grab = grabbed == GrabSuccess ? "its grab succeeded" : "its grab was refused";
            // What was taken away is back on the root, in place, the prompt with the focus.
            EXPECT_TRUE(wait_for(
                [&] {
                    return x.parent(form) == x.root() && covers_screen(x, form) &&
                           (!prompt || (x.parent(prompt) == x.root() && centred_on_screen(x, prompt) &&
                                        x.focus_inside(prompt)));
                },
                2s))
                << "viewer " << where(x, form) << (prompt ? ", prompt " + where(x, prompt) : "");

            if (!c.prompt_open) {
                x.key(XK_F10);
                EXPECT_NE(wait_for_shown(x, kPrompt, [](Window) { return true; }, 5s), 0u) << "F10 brought no prompt; " << its_grab;
            }
            x.type("Gizli-42");
            x.key(XK_Return);
            if (viewer.wait_exit(10s))
                EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
            else
                ADD_FAILURE() << "the password typed next did not end the viewer; " << its_grab;
            other.read();
            EXPECT_EQ(other.keys, 0) << "keys reached the other program; " << its_grab;

            other.let_go();
            viewer.kill_now();
            EXPECT_TRUE(x.wait_until_gone(kViewerCaption, 10s));
        }
    }
}

// Under a window manager, which hands the focus on whenever the prompt goes:
// another program unmaps the prompt every 20 ms while keys are typed. Not
// one reaches the other program's window under the pointer.
TEST_F(HoldProgram, APromptUnmappedAgainAndAgainLetsNoKeyOut) {
    XClient x;
    WindowManager manager(x);
    ASSERT_TRUE(manager.running()) << manager.output();
    OtherProgram other(100, 100, 400, 300);
    ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
    x.move_pointer(300, 250);
    Child viewer({zelvaro_path(), "/S"});
    ASSERT_NE(wait_for_guarding_viewer(x), 0u) << viewer.output();
    x.key(XK_F10);
    const Window prompt = wait_for_dialog(x, kPrompt);
    ASSERT_NE(prompt, 0u) << viewer.output();

    // A window that goes meanwhile must not end the test program.
    const auto old_handler = XSetErrorHandler(quiet_errors);
    std::atomic<bool> typing{true};
    XClient thief;
    std::thread unmapper([&] {
        while (typing) {
            XUnmapWindow(thief.dpy(), prompt);
            thief.sync();
            std::this_thread::sleep_for(20ms);
        }
    });
    int typed = 0;
    for (const auto end = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < end;) {
        x.key(XK_a + typed++ % 26);
        std::this_thread::sleep_for(2ms);
    }
    typing = false;
    unmapper.join();
    XSetErrorHandler(old_handler);

    EXPECT_TRUE(wait_for([&] { return x.is_viewable(prompt); }, 2s)) << "the prompt did not come back";
    ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
    other.read();
    EXPECT_EQ(other.keys, 0) << "of " << typed << " keys typed, the other program got this many presses and releases";
    EXPECT_TRUE(viewer.running()) << viewer.output();
}

// The screen shrinks and grows (a monitor unplugged or plugged in): within
// a short wait the viewer covers the whole new screen, with or without a
// password in use, and a shown prompt is centred on it. The server starts
// at the larger size, the most it can grow to.
TEST_F(HoldProgram, TheViewerFollowsTheScreensSize) {
    Xvfb big({1280, 1024});
    const std::map<std::string, std::string> on_big = {{"DISPLAY", big.display()}};
    XClient x(big.display().c_str());
    auto resize = [&](bool larger) {
        std::vector<std::string> args = {"xrandr", "--fb", larger ? "1280x1024" : "800x600", "--output", "screen"};
        if (larger) {
            args.insert(args.end(), {"--mode", "1280x1024"});
        } else {
            args.push_back("--off");
        }
        Child xrandr(args, on_big);
        ASSERT_TRUE(xrandr.wait_exit(10s));
        ASSERT_TRUE(xrandr.exited_normally()) << xrandr.output();
        ASSERT_EQ(screen_text(x), larger ? "1280x1024" : "800x600");
    };
    const struct {
        const char* name;
        bool password;  // then the prompt is opened on the large screen, so that a shrink must move it
        bool starts_large;
    } cases[] = {
        {"a password in use, started on the small screen", true, false},
        {"a password in use, started on the large screen", true, true},
        {"no password in use", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop_asks_for_password(c.password);
        ASSERT_NO_FATAL_FAILURE(resize(c.starts_large));
        Child viewer({zelvaro_path(), "/S"}, on_big);
        const Window form = c.password ? wait_for_guarding_viewer(x) : wait_for_viewer(x);
        ASSERT_NE(form, 0u) << viewer.output();
        Window prompt = 0;
        bool larger = c.starts_large;
        for (int change = 0; change <= 3; ++change) {
            if (change > 0) {
                larger = !larger;
                SCOPED_TRACE(larger ? "grown" : "shrunk");
                ASSERT_NO_FATAL_FAILURE(resize(larger));
                EXPECT_TRUE(wait_for(
                    [&] { return covers_screen(x, form) && (!prompt || centred_on_screen(x, prompt)); }, 2s))
                    << "screen " << screen_text(x) << ", viewer " << where(x, form)
                    << (prompt ? ", prompt " + where(x, prompt) : "");
            }
            if (c.password && larger && !prompt) {
                x.key(XK_F10);
                prompt = wait_for_dialog(x, kPrompt);
                ASSERT_NE(prompt, 0u) << viewer.output();
            }
        }
        EXPECT_TRUE(viewer.running()) << viewer.output();
        viewer.kill_now();
        EXPECT_TRUE(x.wait_until_gone(kViewerCaption, 10s));
    }
}

// Another program changes the guarded viewer and sends it an event that
// says nothing changed, or that it is gone. The viewer trusts the server:
// within a tick or so it is back, shown at 0,0 over the whole screen and
// above the other window.
TEST_F(HoldProgram, ForgedEventsDoNotFoolTheViewer) {
    XClient x;
    int sw = 0, sh = 0;
    screen_size(x, &sw, &sh);
    struct Case {
        const char* name;
        std::function<void(Display*, Window own, Window form)> act;
    };
    const Case cases[] = {
        {"moved, then a forged ConfigureNotify at 0,0 full screen",
         [&](Display* d, Window, Window form) {
             XMoveResizeWindow(d, form, 100, 100, 300, 200);
             XEvent ev{};
             ev.xconfigure.type = ConfigureNotify;
             ev.xconfigure.event = ev.xconfigure.window = form;
             ev.xconfigure.width = sw;
             ev.xconfigure.height = sh;
             ev.xconfigure.override_redirect = True;
             XSendEvent(d, form, False, StructureNotifyMask, &ev);
         }},
        {"unmapped, then a forged MapNotify",
         [](Display* d, Window, Window form) {
             XUnmapWindow(d, form);
             XEvent ev{};
             ev.xmap.type = MapNotify;
             ev.xmap.event = ev.xmap.window = form;
             ev.xmap.override_redirect = True;
             XSendEvent(d, form, False, StructureNotifyMask, &ev);
         }},
        {"a forged DestroyNotify, then unmapped",
         [](Display* d, Window, Window form) {
             XEvent ev{};
             ev.xdestroywindow.type = DestroyNotify;
             ev.xdestroywindow.event = ev.xdestroywindow.window = form;
             XSendEvent(d, form, False, StructureNotifyMask, &ev);
             XUnmapWindow(d, form);
         }},
        {"covered, then a forged VisibilityNotify saying unobscured",
         [](Display* d, Window own, Window form) {
             XRaiseWindow(d, own);
             XEvent ev{};
             ev.xvisibility.type = VisibilityNotify;
             ev.xvisibility.window = form;
             ev.xvisibility.state = VisibilityUnobscured;
             XSendEvent(d, form, False, VisibilityChangeMask, &ev);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OtherProgram other(100, 100, 400, 300);
        Child viewer({zelvaro_path(), "/S"});
        const Window form = wait_for_guarding_viewer(x);
        ASSERT_NE(form, 0u) << viewer.output();
        ASSERT_TRUE(wait_for([&] { return !other.in_sight(); }, 10s));

        // One batch: the change and the forged word on it reach the viewer together.
        c.act(other.x.dpy(), other.win, form);
        other.x.sync();
        EXPECT_TRUE(wait_for([&] { return covers_screen(x, form) && !other.in_sight(); }, 2s))
            << "viewer " << where(x, form) << ", the other window " << (other.in_sight() ? "in sight" : "hidden");

        EXPECT_TRUE(viewer.running()) << viewer.output();
        viewer.kill_now();
        EXPECT_TRUE(x.wait_until_gone(kViewerCaption, 10s));
    }
}

// Under a window manager, F10 pressed the moment the viewer's window can be
// seen opens the prompt, each time, with a fresh viewer each time.
TEST_F(HoldProgram, F10RightAfterTheViewerShowsOpensThePrompt) {
    XClient x;
    WindowManager manager(x);
    ASSERT_TRUE(manager.running()) << manager.output();
    for (int attempt = 1; attempt <= 8; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        Child viewer({zelvaro_path(), "/S"});
        Window form = 0;
        for (const auto end = std::chrono::steady_clock::now() + 15s;
             !form && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(2ms)) {
            const Window w = x.find_window(kViewerCaption);
            if (w && x.is_viewable(w)) form = w;
        }
        ASSERT_NE(form, 0u) << viewer.output();
        x.key(XK_F10);
        EXPECT_NE(wait_for_shown(x, kPrompt, [](Window) { return true; }, 5s), 0u) << "F10 opened no prompt";
        EXPECT_TRUE(viewer.running()) << viewer.output();
        viewer.kill_now();
        EXPECT_TRUE(x.wait_until_gone(kViewerCaption, 10s));
    }
}

// With the prompt open, another program raises its window over everything,
// or lowers the prompt. Both come back, and the viewer never covers its own
// prompt on the way: the server's every restack, replayed in order, keeps
// the prompt above the viewer.
TEST_F(HoldProgram, TheViewerNeverCoversItsPrompt) {
    XClient x;
    OtherProgram other(250, 250, 300, 300);
    Child viewer({zelvaro_path(), "/S"});
    const Window form = wait_for_guarding_viewer(x);
    ASSERT_NE(form, 0u) << viewer.output();
    x.key(XK_F10);
    const Window prompt = wait_for_dialog(x, kPrompt);
    ASSERT_NE(prompt, 0u) << viewer.output();
    ASSERT_TRUE(wait_for([&] { return !other.in_sight(); }, 10s));

    const struct {
        const char* name;
        std::function<void(Display*)> act;
    } cases[] = {
        {"another window raised", [&](Display* d) { XRaiseWindow(d, other.win); }},
        {"the prompt lowered", [&](Display* d) { XLowerWindow(d, prompt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XClient watcher;
        XSelectInput(watcher.dpy(), watcher.root(), SubstructureNotifyMask);
        watcher.sync();
        std::vector<Window> stack = watcher.children(watcher.root());  // bottom first
        auto prompt_above_form = [&] {
            const auto p = std::find(stack.begin(), stack.end(), prompt);
            const auto f = std::find(stack.begin(), stack.end(), form);
            return p != stack.end() && f != stack.end() && p > f;
        };
        ASSERT_TRUE(prompt_above_form());
        c.act(other.x.dpy());
        other.x.sync();
        // The first restack is the other program's; from the moment the
        // prompt is above the viewer again, it must stay there.
        int restacks = 0;
        bool back = false, covered_again = false;
        EXPECT_TRUE(wait_for(
            [&] {
                watcher.sync();
                XEvent ev;
                while (XCheckWindowEvent(watcher.dpy(), watcher.root(), SubstructureNotifyMask, &ev)) {
                    if (ev.type != ConfigureNotify) continue;
                    const XConfigureEvent& e = ev.xconfigure;
                    stack.erase(std::remove(stack.begin(), stack.end(), e.window), stack.end());
                    auto at = stack.begin();  // no sibling: at the bottom
                    if (e.above) {
                        at = std::find(stack.begin(), stack.end(), e.above);
                        if (at != stack.end()) ++at;
                    }
                    stack.insert(at, e.window);
                    if (++restacks == 1) {
                        back = prompt_above_form();
                        continue;
                    }
                    if (prompt_above_form())
                        back = true;
                    else if (back)
                        covered_again = true;
                }
                return back && restacks > 1 && !other.in_sight() && x.is_viewable(prompt) && prompt_above_form();
            },
            5s))
            << "the prompt and the viewer did not come back above the other window";
        EXPECT_FALSE(covered_again) << "the viewer covered its prompt on the way";
    }
    EXPECT_TRUE(viewer.running()) << viewer.output();
}

// The hold is the server's, not the viewer's quickness: with the viewer
// stopped, another program unmaps it, and a click and keys on that
// program's window, now in sight, reach it not. Once the viewer goes on,
// it is back and the password ends it.
TEST_F(HoldProgram, AStoppedViewerStillHoldsTheInput) {
    XClient x;
    OtherProgram other(100, 100, 400, 300);
    XSelectInput(other.x.dpy(), other.win, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
    Child viewer({zelvaro_path(), "/S"});
    const Window form = wait_for_guarding_viewer(x);
    ASSERT_NE(form, 0u) << viewer.output();

    ASSERT_EQ(kill(viewer.pid(), SIGSTOP), 0);
    XUnmapWindow(other.x.dpy(), form);
    other.x.sync();
    ASSERT_TRUE(wait_for([&] { return !x.is_viewable(form); }, 5s));
    x.move_pointer(300, 250);
    x.click(1);
    x.type("abc");
    other.x.sync();
    int clicks = 0, keys = 0;
    XEvent ev;
    while (XCheckWindowEvent(other.x.dpy(), other.win, ~0L, &ev)) {
        clicks += ev.type == ButtonPress || ev.type == ButtonRelease;
        keys += ev.type == KeyPress || ev.type == KeyRelease;
    }
    ASSERT_EQ(kill(viewer.pid(), SIGCONT), 0);
    EXPECT_EQ(clicks, 0) << "a click reached the other program";
    EXPECT_EQ(keys, 0) << "keys reached the other program";

    EXPECT_TRUE(wait_for([&] { return covers_screen(x, form); }, 5s)) << "viewer " << where(x, form);
    x.key(XK_F10);
    ASSERT_NE(wait_for_dialog(x, kPrompt), 0u) << viewer.output();
    x.type("Gizli-42");
    x.key(XK_Return);
    EXPECT_TRUE(viewer.wait_exit(10s)) << "the password did not end the viewer";
    EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
}
