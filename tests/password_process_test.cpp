// The built program with a screen-saver password: the prompt in front of the
// viewer's exits, the viewer's hold on the keyboard and the pointer, and "/A"
// mode's change dialog, driven with XTest keys.
#include <gtest/gtest.h>
// Xlib's macros after the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/password.h"
#include "platform/registry.h"
#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/viewer_sync.h"
#include "tests/support/guarded.h"
#include "tests/support/xclient.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testsupport;

namespace {

// Types each text into the next field of a dialog, then presses the key.
void fill_in(XClient& x, std::initializer_list<const char*> fields, KeySym then) {
    bool first = true;
    for (const char* text : fields) {
        if (!first) x.key(XK_Tab);
        first = false;
        x.type(text);
    }
    x.key(then);
}

// Whether a dialog shows its message line (dark red, the only red in it).
bool shows_message(XClient& x, Window dialog) {
    int left = 0, top = 0, width = 0, height = 0, sw = 0, sh = 0;
    if (!x.geometry(dialog, &left, &top, &width, &height)) return false;
    const std::vector<std::uint8_t> shot = x.grab(&sw, &sh);
    int red = 0;
    for (int py = std::max(0, top); py < std::min(sh, top + height); ++py)
        for (int px = std::max(0, left); px < std::min(sw, left + width); ++px) {
            const std::uint8_t* p = &shot[(static_cast<std::size_t>(py) * sw + px) * 3];
            red += p[0] > p[1] + 60 && p[0] > p[2] + 60;
        }
    return red > 20;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(PasswordProgram, ExitWaitsForTheRightPassword) {
    desktop_asks_for_password(true);
    plat::set_screen_saver_password("Gizli-42");
    XClient x;
    Child viewer({testsupport::zelvaro_path(), "/S"});
    const Window form = wait_for_viewer(x);
    ASSERT_NE(form, 0u) << viewer.output();
    const auto before = x.grab();

    x.key(XK_F10);
    ASSERT_NE(wait_for_dialog(x, kPrompt), 0u) << viewer.output();
    x.type("gizli-42");
    x.key(XK_Return);
    EXPECT_TRUE(x.wait_until_gone(kPrompt, 5s));
    EXPECT_TRUE(testsupport::wait_for_viewer_to_catch_up(x, form)) << viewer.output();
    EXPECT_TRUE(viewer.running()) << "a wrong password ended the viewer";
    EXPECT_LT(testsupport::difference(before, x.grab(), 0, 0, 1024, 250), 1.0) << "the view changed";

    // A close request whose check is cancelled leaves the form loaded and shown.
    x.send_close(form);
    ASSERT_NE(wait_for_dialog(x, kPrompt), 0u);
    x.key(XK_Escape);
    EXPECT_TRUE(x.wait_until_gone(kPrompt, 5s));
    EXPECT_TRUE(testsupport::wait_for_viewer_to_catch_up(x, form)) << viewer.output();
    EXPECT_TRUE(viewer.running());
    EXPECT_TRUE(x.is_viewable(form));

    // Escape shows the key chart; a second Escape asks, and when the exit is
    // refused the chart stays where it was.
    x.key(XK_Escape);
    EXPECT_TRUE(wait_for([&] { return testsupport::help_box_mismatch(x.grab()) < 6.0; }, 10s));
    EXPECT_LT(testsupport::help_box_mismatch(x.settled_grab()), 6.0);
    x.key(XK_Escape);
    ASSERT_NE(wait_for_dialog(x, kPrompt), 0u);
    x.type("yanlis");
    x.key(XK_Return);
    EXPECT_TRUE(x.wait_until_gone(kPrompt, 5s));
    EXPECT_TRUE(testsupport::wait_for_viewer_to_catch_up(x, form)) << viewer.output();
    EXPECT_TRUE(viewer.running());
    EXPECT_LT(testsupport::help_box_mismatch(x.settled_grab()), 6.0);

    // The prompt is the active window now, and another program taking the
    // focus changes it again: the viewer's ticks, which go on under the
    // prompt, neither end the viewer nor ask twice. The tour draws at each
    // tick once it has started, so its frames show that they ran.
    x.key(XK_F10);
    ASSERT_NE(wait_for_dialog(x, kPrompt), 0u);
    Window other = x.create_window("another program", 0, 700, 50, 50, true);
    x.focus(other);
    EXPECT_TRUE(wait_for_tour_ticks(x)) << viewer.output();
    EXPECT_TRUE(viewer.running());
    EXPECT_EQ(x.count_windows(kPrompt), 1);

    x.type("Gizli-42");
    x.key(XK_Return);
    EXPECT_TRUE(viewer.wait_exit(10s));
    EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
    x.destroy_window(other);
}

// A store in each of the ways it can be damaged, the right password's hash
// kept elsewhere where it can be.
enum class Damage { Intact, OthersCanWrite, Pipe, Link, Empty };

void make_store(Damage damage, const char* password) {
    const fs::path store = plat::screen_saver_password_path();
    fs::remove(store);
    plat::set_screen_saver_password(password);
    switch (damage) {
    case Damage::Intact:
        break;
    case Damage::OthersCanWrite:
        fs::permissions(store, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
        break;
    case Damage::Pipe:
        fs::remove(store);
        ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
        break;
    case Damage::Link:
        fs::rename(store, store.string() + ".elsewhere");
        fs::create_symlink(store.string() + ".elsewhere", store);
        break;
    case Damage::Empty:
        std::ofstream(store, std::ios::trunc).close();
        break;
    }
}

TEST(PasswordProgram, DamagedStoreRefusesEveryPassword) {
    desktop_asks_for_password(true);
    const struct {
        const char* what;
        Damage damage;
    } cases[] = {
        {"intact, a wrong password", Damage::Intact},
        {"others can write it", Damage::OthersCanWrite},
        {"a pipe", Damage::Pipe},
        {"a link to an intact store", Damage::Link},
        {"empty", Damage::Empty},
    };
    XClient x;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make_store(c.damage, "Gizli-42");
        Child viewer({testsupport::zelvaro_path(), "/S"});
        const Window form = wait_for_viewer(x);
        ASSERT_NE(form, 0u) << viewer.output();
        // The prompt comes (a pipe does not hold the program up) and refuses.
        x.key(XK_F10);
        ASSERT_NE(wait_for_dialog(x, kPrompt), 0u) << viewer.output();
        x.type(c.damage == Damage::Intact ? "Gizli-43" : "Gizli-42");
        x.key(XK_Return);
        EXPECT_TRUE(x.wait_until_gone(kPrompt, 5s));
        // Refused, the viewer goes on: it takes keys again and asks again.
        EXPECT_TRUE(x.wait_for_focus_inside(form, 10s)) << "the password was taken";
        x.key(XK_F10);
        EXPECT_NE(wait_for_dialog(x, kPrompt), 0u) << "the password was taken";
        EXPECT_TRUE(viewer.running());
        viewer.kill_now();
        EXPECT_TRUE(viewer.wait_exit(10s));
    }
    fs::remove(plat::screen_saver_password_path());
    fs::remove(plat::screen_saver_password_path() + ".elsewhere");
}

TEST(PasswordProgram, WithNoPasswordEverSetTheExitGoesOn) {
    desktop_asks_for_password(true);
    plat::set_screen_saver_password("");
    XClient x;
    Child viewer({testsupport::zelvaro_path(), "/S"});
    ASSERT_NE(wait_for_viewer(x), 0u) << viewer.output();
    x.key(XK_F10);
    EXPECT_TRUE(viewer.wait_exit(5s));
    EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
    EXPECT_EQ(x.find_window(kPrompt), 0u);
}

TEST(PasswordProgram, ChangeModeStoresTheNewPasswordAndEnds) {
    plat::set_screen_saver_password("");
    XClient x;
    {
        // The first password: typed twice, in a dialog owned by the host's window.
        Window host = x.create_window("display settings", 100, 100, 400, 300, true);
        Child change({testsupport::zelvaro_path(), "/A " + std::to_string(host)});
        Window dialog = wait_for_dialog(x, kChange);
        ASSERT_NE(dialog, 0u) << change.output();
        Window owner = 0;
        EXPECT_TRUE(XGetTransientForHint(x.dpy(), dialog, &owner));
        EXPECT_EQ(owner, host);
        fill_in(x, {"Yeni-şifre", "Yeni-şifre"}, XK_Return);
        EXPECT_TRUE(change.wait_exit(10s));
        EXPECT_TRUE(change.exited_normally()) << change.output();
        EXPECT_TRUE(plat::screen_saver_password_matches("Yeni-şifre"));
        x.destroy_window(host);
    }
    {
        // A wrong old password keeps the dialog open; the right one changes it.
        Child change({testsupport::zelvaro_path(), "/A"});
        const Window dialog = wait_for_dialog(x, kChange);
        ASSERT_NE(dialog, 0u) << change.output();
        fill_in(x, {"yeni-şifre", "abc", "abc"}, XK_Return);
        EXPECT_TRUE(wait_for([&] { return shows_message(x, dialog); }, 10s)) << "no word on the wrong old password";
        EXPECT_TRUE(change.running());
        EXPECT_NE(x.find_window(kChange), 0u);
        EXPECT_TRUE(plat::screen_saver_password_matches("Yeni-şifre"));
        x.type("Yeni-şifre");
        x.key(XK_Return);
        EXPECT_TRUE(change.wait_exit(10s));
        EXPECT_TRUE(change.exited_normally()) << change.output();
        EXPECT_TRUE(plat::screen_saver_password_matches("abc"));
    }
    {
        // Escape leaves the password as it was.
        Child change({testsupport::zelvaro_path(), "/a"});
        ASSERT_NE(wait_for_dialog(x, kChange), 0u) << change.output();
        fill_in(x, {"x", "new"}, XK_Escape);
        EXPECT_TRUE(change.wait_exit(10s));
        EXPECT_TRUE(change.exited_normally()) << change.output();
        EXPECT_TRUE(plat::screen_saver_password_matches("abc"));
    }
    // A damaged store asks for no old password and is replaced by a private
    // file; a link's target is left as it was.
    for (Damage damage : {Damage::Pipe, Damage::Link}) {
        make_store(damage, "abc");
        const fs::path store = plat::screen_saver_password_path();
        const std::string elsewhere = damage == Damage::Link ? read_text(store.string() + ".elsewhere") : "";
        Child change({testsupport::zelvaro_path(), "/A"});
        ASSERT_NE(wait_for_dialog(x, kChange), 0u) << change.output();
        fill_in(x, {"Onarim-1", "Onarim-1"}, XK_Return);
        EXPECT_TRUE(change.wait_exit(10s));
        EXPECT_TRUE(change.exited_normally()) << change.output();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store)));
        EXPECT_TRUE(plat::screen_saver_password_matches("Onarim-1"));
        if (damage == Damage::Link) {
            EXPECT_EQ(read_text(store.string() + ".elsewhere"), elsewhere);
            fs::remove(store.string() + ".elsewhere");
        }
    }
}

TEST(PasswordProgram, ChangeModeCannotReplaceAFolderAndSaysWhy) {
    const fs::path store = plat::screen_saver_password_path();
    fs::remove_all(store);
    fs::create_directories(store / "inside");
    XClient x;
    Child change({testsupport::zelvaro_path(), "/A"});
    ASSERT_NE(wait_for_dialog(x, kChange), 0u) << change.output();
    fill_in(x, {"Onarim-1", "Onarim-1"}, XK_Return);
    // The dialog stays with its message; whoever started it reads the reason.
    const std::string line = "zelvaro: " + store.string() + ": cannot be written: it is a folder; remove it first";
    EXPECT_TRUE(wait_for([&] { return ("\n" + change.output()).find("\n" + line + "\n") != std::string::npos; }, 10s))
        << change.output();
    EXPECT_TRUE(change.running());
    EXPECT_NE(x.find_window(kChange), 0u);
    x.key(XK_Escape);
    EXPECT_TRUE(change.wait_exit(10s));
    EXPECT_TRUE(change.exited_normally()) << change.output();
    EXPECT_TRUE(fs::is_directory(store / "inside"));
    fs::remove_all(store);
}

// Another program's window takes the focus, the prompt comes and is
// cancelled or refused: the viewer is the active window again and goes on
// touring, no second prompt comes, no key typed afterwards reaches the
// other window, and the keyboard goes from the viewer's grab to the prompt's
// and back with no moment free. Without and with a window manager.
TEST(PasswordProgram, RefusedPromptGivesTheViewerBack) {
    desktop_asks_for_password(true);
    plat::set_screen_saver_password("Gizli-42");
    struct Case {
        const char* name;
        bool with_manager;
        const char* typed;  // then Enter; none: Escape
    };
    const Case cases[] = {
        {"Escape, no window manager", false, nullptr},
        {"Escape, window manager", true, nullptr},
        {"wrong password, window manager", true, "yanlis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XClient x;
        std::unique_ptr<WindowManager> manager;
        if (c.with_manager) {
            manager = std::make_unique<WindowManager>(x);
            ASSERT_TRUE(manager->running()) << manager->output();
        }
        // Every window mapped on the root from now on is seen (and counted
        // while it is still there to be named).
        XSelectInput(x.dpy(), x.root(), SubstructureNotifyMask);
        int prompts = 0;
        auto count_prompts = [&] {
            XEvent ev;
            while (XCheckTypedEvent(x.dpy(), MapNotify, &ev))
                if (ev.xmap.event == x.root() && x.property_text(ev.xmap.window, "WM_NAME") == kPrompt) ++prompts;
        };
        // The pointer rests where the other window will be, so that without
        // a window manager a focus on the root would send keys to it.
        x.move_pointer(25, 725);
        Child viewer({testsupport::zelvaro_path(), "/S"});
        const Window form = wait_for_guarding_viewer(x);
        ASSERT_NE(form, 0u) << viewer.output();
        // Each move of the focus that touches the viewer or its prompt, with
        // its mode: one made while no grab holds comes as NotifyNormal, the
        // end of a grab as NotifyUngrab.
        XSelectInput(x.dpy(), form, FocusChangeMask);
        std::vector<XFocusChangeEvent> focus_log;
        auto read_focus_log = [&] {
            x.sync();
            XEvent ev;
            while (XCheckMaskEvent(x.dpy(), FocusChangeMask, &ev)) focus_log.push_back(ev.xfocus);
        };

        Window other = x.create_window("another program", 0, 700, 50, 50, true);
        XSelectInput(x.dpy(), other, StructureNotifyMask | KeyPressMask | KeyReleaseMask);
        x.focus(other);
        const Window prompt = wait_for_dialog(x, kPrompt);
        ASSERT_NE(prompt, 0u) << viewer.output();
        read_focus_log();
        const std::size_t prompt_shown_at = focus_log.size();
        XSelectInput(x.dpy(), prompt, FocusChangeMask);
        count_prompts();
        // The viewer's dialog, named by the program.
        EXPECT_EQ(x.atom_names(prompt, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
        EXPECT_EQ(x.property_values(prompt, "WM_TRANSIENT_FOR"), std::vector<unsigned long>{form});
        EXPECT_EQ(x.property_text(prompt, "WM_CLASS"), std::string("zelvaro\0Zelvaro\0", 16));
        EXPECT_EQ(x.property_values(prompt, "_NET_WM_PID"),
                  std::vector<unsigned long>{static_cast<unsigned long>(viewer.pid())});
        if (c.typed) {
            x.type(c.typed);
            x.key(XK_Return);
        } else {
            x.key(XK_Escape);
        }
        // Keys typed on while the prompt closes, and after it has gone.
        for (int i = 0; i < 50; ++i) {
            x.key(XK_a + i % 26);
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(x.wait_until_gone(kPrompt, 10s));
        x.type("viewer keeps these keys");
        const auto after_keys = x.grab();

        // The viewer holds the focus again, and its timer goes on: the tour
        // starts after its quiet ticks, without a new prompt.
        EXPECT_TRUE(x.wait_for_focus_inside(form, 10s));
        EXPECT_TRUE(wait_for([&] { return testsupport::difference(after_keys, x.grab(), 0, 0, 1024, 250) > 1.0; },
                             60s))
            << "the tour did not go on";
        count_prompts();
        EXPECT_EQ(prompts, 1);
        EXPECT_TRUE(viewer.running()) << viewer.output();
        EXPECT_TRUE(x.focus_inside(form));
        if (c.with_manager) {
            // The guarded viewer is no window of the manager's: it must not
            // take the other program for the active one either.
            const auto active = x.property_values(x.root(), "_NET_ACTIVE_WINDOW");
            EXPECT_TRUE(active.empty() || active[0] != other) << "the desktop sees the other program as active";
        }
        XEvent ev;
        int keys_elsewhere = 0;
        while (XCheckWindowEvent(x.dpy(), other, KeyPressMask | KeyReleaseMask, &ev)) ++keys_elsewhere;
        EXPECT_EQ(keys_elsewhere, 0) << "keys reached the other program's window";

        // The prompt gave the focus back while the grabs held: the keyboard
        // was never free.
        read_focus_log();
        bool focus_back_while_grabbed = false;
        int moves_without_grab = 0;
        for (std::size_t i = 0; i < focus_log.size(); ++i) {
            const XFocusChangeEvent& e = focus_log[i];
            if (e.mode == NotifyNormal || e.mode == NotifyUngrab) ++moves_without_grab;
            if (i >= prompt_shown_at && e.window == form && e.type == FocusIn && e.mode == NotifyWhileGrabbed)
                focus_back_while_grabbed = true;
        }
        EXPECT_TRUE(focus_back_while_grabbed) << "the viewer's focus did not come back under the grabs";
        EXPECT_EQ(moves_without_grab, 0) << "the keyboard was free for a moment";
        EXPECT_TRUE(input_held_elsewhere(x)) << "the viewer no longer holds the keyboard and the pointer";

        viewer.kill_now();
        x.destroy_window(other);
        EXPECT_TRUE(x.wait_until_gone(kViewerCaption, 10s));
    }
}

// Under a window manager, with a password in use and another program's
// window open: none of the desktop's shortcuts brings that window into
// sight or feeds it a key, neither at once nor while a prompt would be
// coming, and the viewer stays.
TEST_F(UnderWindowManager, DesktopShortcutsNeitherShowNorFeedAnotherProgram) {
    desktop_asks_for_password(true);
    plat::set_screen_saver_password("Gizli-42");
    struct Shortcut {
        const char* name;
        std::vector<std::vector<unsigned long>> chords;
        bool other_on_second_desktop;
    };
    const Shortcut shortcuts[] = {
        {"Ctrl+Alt+Right", {{XK_Control_L, XK_Alt_L, XK_Right}}, true},
        {"Alt+Space, then n", {{XK_Alt_L, XK_space}, {XK_n}}, false},
        {"Super+D", {{XK_Super_L, XK_d}}, false},
        {"Alt+Tab", {{XK_Alt_L, XK_Tab}}, false},
        {"Alt+Escape", {{XK_Alt_L, XK_Escape}}, false},
    };
    for (const Shortcut& c : shortcuts) {
        SCOPED_TRACE(c.name);
        OtherProgram other(100, 100, 400, 300,
                           c.other_on_second_desktop ? std::optional<unsigned long>(1) : std::nullopt);
        ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
        Child viewer({testsupport::zelvaro_path(), "/S"});
        const Window form = wait_for_guarding_viewer(x);
        ASSERT_NE(form, 0u) << viewer.output();
        // From here on the other window must stay out of sight.
        other.read();
        if (c.other_on_second_desktop)
            ASSERT_FALSE(x.is_viewable(other.win));
        else
            ASSERT_EQ(other.visibility, VisibilityFullyObscured);
        const int seen = other.came_into_sight, keys = other.keys;

        // Held as a hand holds them: the window manager acts on the press.
        for (const auto& chord : c.chords) {
            x.press(chord);
            ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
            x.release(chord);
        }
        type_on();
        x.key(XK_Escape);  // cancels a prompt, if one came
        type_on();
        ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
        other.read();
        EXPECT_EQ(other.came_into_sight, seen) << "the other program's window came into sight";
        EXPECT_EQ(other.keys, keys) << "keys reached the other program's window";
        EXPECT_TRUE(viewer.running()) << viewer.output();
        EXPECT_TRUE(x.is_viewable(form)) << "the viewer was taken out of sight";

        viewer.kill_now();
        EXPECT_TRUE(viewer.wait_exit(10s));
        x.switch_desktop(0);
        ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
    }
}

// While the viewer holds the keyboard and the pointer, its own keys, mouse
// look and wheel turn and zoom the view as without the hold.
TEST(PasswordProgram, HeldInputStillReachesTheViewer) {
    desktop_asks_for_password(true);
    plat::set_screen_saver_password("Gizli-42");
    XClient x;
    Child viewer({testsupport::zelvaro_path(), "/S"});
    const Window form = wait_for_guarding_viewer(x);
    ASSERT_NE(form, 0u) << viewer.output();
    const struct {
        const char* name;
        std::function<void()> act;
    } inputs[] = {
        {"keys", [&] { for (int i = 0; i < 10; ++i) x.key(XK_Right); }},
        {"pointer",
         [&] {
             // Each handled before the next, so that each is its own event.
             for (int i = 0; i < 8; ++i) {
                 x.move_pointer(400 + 30 * i, 300);
                 ASSERT_TRUE(testsupport::wait_for_viewer_to_catch_up(x, form));
             }
         }},
        {"wheel", [&] { x.click(5); x.click(5); }},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        // A key without a command keeps the tour from moving the view.
        x.key(XK_a);
        // Above the notice box, which stands in the middle for the first seconds.
        const auto before = x.settled_grab();
        input.act();
        EXPECT_TRUE(wait_for(
            [&] {
                x.key(XK_a);
                return testsupport::difference(before, x.grab(), 0, 0, 1024, 300) > 2.0;
            },
            5s))
            << "the view did not change";
    }
    EXPECT_TRUE(input_held_elsewhere(x));
    EXPECT_TRUE(viewer.running()) << viewer.output();
}

// Another program holds the keyboard (an open menu) or the pointer (a drag)
// as show mode starts. Nothing may be shown over a desktop whose input goes
// elsewhere: the viewer waits up to four seconds for it, and gives up with a
// word on stderr if it does not come free by then.
TEST_F(UnderWindowManager, InputHeldByAnotherProgramAtStart) {
    desktop_asks_for_password(true);
    plat::set_screen_saver_password("Gizli-42");
    const struct {
        const char* name;
        bool (OtherProgram::*hold)();
        std::chrono::milliseconds held;
        bool waited_for;  // let go within the four seconds
    } cases[] = {
        {"keyboard, let go after 3 s", &OtherProgram::grab_keyboard, 3000ms, true},
        {"keyboard, held for 7 s", &OtherProgram::grab_keyboard, 7000ms, false},
        {"pointer, let go after 3 s", &OtherProgram::grab_pointer, 3000ms, true},
        {"pointer, held for 7 s", &OtherProgram::grab_pointer, 7000ms, false},
    };
    const std::string refusal = "another program holds the keyboard or the pointer";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherProgram other(100, 100, 400, 300);
        ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
        ASSERT_TRUE((other.*c.hold)());
        const auto started = std::chrono::steady_clock::now();
        Child viewer({testsupport::zelvaro_path(), "/S"});
        // Keys are typed over the viewer if it shows while the other program
        // still holds the input.
        bool shown_while_held = false, keyboard_taken_while_waiting = false;
        std::optional<std::chrono::steady_clock::duration> ended_after;
        while (std::chrono::steady_clock::now() < started + c.held) {
            const Window form = x.find_window(kViewerCaption);
            if (form && x.is_viewable(form) && !shown_while_held) {
                shown_while_held = true;
                for (int i = 0; i < 10; ++i) x.key(XK_a);
            }
            // Waiting for a drag to end, the viewer holds neither: the
            // keyboard stays free for whoever has the focus.
            if (c.hold == &OtherProgram::grab_pointer && viewer.running() &&
                std::chrono::steady_clock::now() > started + 1s)
                keyboard_taken_while_waiting |= keyboard_held_elsewhere(x);
            if (!ended_after && !viewer.running()) ended_after = std::chrono::steady_clock::now() - started;
            std::this_thread::sleep_for(20ms);
        }
        other.let_go();
        EXPECT_FALSE(shown_while_held) << "the viewer showed over a desktop whose input goes elsewhere";
        EXPECT_FALSE(keyboard_taken_while_waiting) << "the viewer held the keyboard while it waited for the pointer";
        if (c.waited_for) {
            EXPECT_FALSE(ended_after) << "the viewer gave up within the four seconds\n" << viewer.output();
            const Window form = wait_for_guarding_viewer(x);
            ASSERT_NE(form, 0u) << "the viewer did not start, or hold the input, once it was free\n"
                                << viewer.output();
            for (int i = 0; i < 10; ++i) x.key(XK_a);
            EXPECT_TRUE(testsupport::wait_for_viewer_to_catch_up(x, form));
            EXPECT_TRUE(viewer.running()) << viewer.output();
        } else {
            ASSERT_TRUE(ended_after) << "the viewer still waited after the four seconds";
            EXPECT_GE(*ended_after, 4s) << "the viewer gave up before the four seconds";
            EXPECT_TRUE(viewer.exited_normally(1)) << "it did not end with status 1\n" << viewer.output();
            const std::string out = "\n" + viewer.output();
            int lines = 0;
            for (std::size_t at = out.find(refusal); at != std::string::npos; at = out.find(refusal, at + 1)) ++lines;
            EXPECT_EQ(lines, 1) << "no single line says why\n" << viewer.output();
        }
        other.read();
        EXPECT_EQ(other.keys, 0) << "keys typed over the shown viewer reached the other program";
        viewer.kill_now();
        EXPECT_TRUE(x.wait_until_gone(kViewerCaption, 10s));
    }
}

// Under a window manager, another program asks for the viewer to be
// minimised, moved to another desktop or hidden behind the desktop, or
// lowers, unmaps, moves it itself. The viewer stays in front of the whole
// screen: the other program's window stays out of sight and gets no key,
// whatever is typed afterwards, and the viewer goes on.
TEST_F(UnderWindowManager, OtherProgramsCannotTakeTheViewerAway) {
    desktop_asks_for_password(true);
    plat::set_screen_saver_password("Gizli-42");
    const struct {
        const char* name;
        std::function<void(Window form)> act;
    } requests[] = {
        {"minimise", [&](Window form) { send_to_root(x, form, "WM_CHANGE_STATE", IconicState); }},
        {"another desktop", [&](Window form) { send_to_root(x, form, "_NET_WM_DESKTOP", 1, 2); }},
        {"show the desktop", [&](Window) { send_to_root(x, x.root(), "_NET_SHOWING_DESKTOP", 1); }},
        {"lower", [&](Window form) { XLowerWindow(x.dpy(), top_level(x, form)); }},
        {"unmap", [&](Window form) { XUnmapWindow(x.dpy(), form); }},
        {"move and resize", [&](Window form) { XMoveResizeWindow(x.dpy(), top_level(x, form), 100, 100, 300, 200); }},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.name);
        OtherProgram other(100, 100, 400, 300);
        ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
        // Over the other window: keys that no grab or focus claims go there.
        x.move_pointer(300, 250);
        Child viewer({testsupport::zelvaro_path(), "/S"});
        const Window form = wait_for_guarding_viewer(x);
        ASSERT_NE(form, 0u) << viewer.output();
        ASSERT_TRUE(wait_for([&] { return !other.in_sight(); }, 10s));

        r.act(form);
        x.sync();
        // A moment out of sight may pass; then the viewer is back in front.
        EXPECT_TRUE(wait_for([&] { return covers_screen(x, form) && !other.in_sight(); }, 10s))
            << "the viewer did not come back over the whole screen, in front of the other program's window";
        const int seen = other.came_into_sight;

        type_on();
        x.key(XK_F10);
        EXPECT_NE(wait_for_dialog(x, kPrompt), 0u) << "F10 did not bring the prompt";
        x.key(XK_Escape);
        EXPECT_TRUE(x.wait_until_gone(kPrompt, 10s));
        x.press({XK_Alt_L});
        for (int i = 0; i < 3; ++i) {
            x.press({XK_Tab});
            ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
            x.release({XK_Tab});
        }
        x.release({XK_Alt_L});
        type_on();
        ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));

        other.read();
        EXPECT_EQ(other.came_into_sight, seen) << "the other program's window came into sight";
        EXPECT_EQ(other.keys, 0) << "keys reached the other program's window";
        EXPECT_TRUE(viewer.running()) << viewer.output();
        const bool shown = covers_screen(x, form);
        EXPECT_TRUE(shown) << "the viewer no longer covers the screen";
        if (shown) {
            EXPECT_TRUE(testsupport::wait_for_viewer_to_catch_up(x, form)) << "the viewer stopped";
            EXPECT_TRUE(input_held_elsewhere(x)) << "the viewer no longer holds the keyboard and the pointer";
        }

        viewer.kill_now();
        EXPECT_TRUE(x.wait_until_gone(kViewerCaption, 10s));
        send_to_root(x, x.root(), "_NET_SHOWING_DESKTOP", 0);
        x.switch_desktop(0);
        ASSERT_TRUE(x.wait_for_window_manager_to_catch_up(10s));
    }
}

// The prompt opens while another program holds the keyboard: once that
// program lets go, the keyboard is the prompt's within a tick or two, not
// left free for any window, and the password typed then ends the viewer.
TEST(PasswordProgram, PromptTakesTheKeyboardOnceAnotherProgramLetsGo) {
    // No password at first, so that the other program can take the keyboard;
    // asked for just before it takes the focus as well, which is an exit.
    desktop_asks_for_password(false);
    plat::set_screen_saver_password("Gizli-42");
    XClient x;
    Child viewer({testsupport::zelvaro_path(), "/S"});
    ASSERT_NE(wait_for_viewer(x), 0u) << viewer.output();
    OtherProgram other(0, 700, 50, 50);
    desktop_asks_for_password(true);
    ASSERT_TRUE(other.grab_keyboard());
    other.x.focus(other.win);
    const Window prompt = wait_for_dialog(x, kPrompt);
    ASSERT_NE(prompt, 0u) << "no prompt came when another program took the focus\n" << viewer.output();
    // The viewer's ticks, each of which tries for the keyboard, go on under
    // the prompt for a while; then the other program lets go.
    ASSERT_TRUE(wait_for_tour_ticks(x)) << viewer.output();
    ASSERT_TRUE(keyboard_held_elsewhere(x));
    other.let_go();
    EXPECT_TRUE(wait_for([&] { return keyboard_held_elsewhere(x); }, 10s))
        << "the keyboard stayed free after the other program let go of it";
    x.type("Gizli-42");
    x.key(XK_Return);
    EXPECT_TRUE(viewer.wait_exit(10s)) << "the password typed into the prompt did not end the viewer";
    EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
    other.read();
    EXPECT_EQ(other.keys, 0) << "keys reached the other program's window";
}

// With the prompt open, another program raises its window over part of the
// prompt and of the viewer. The viewer goes back above it (the prompt above
// the viewer), though the prompt already covered a part of the viewer.
TEST(PasswordProgram, AWindowRaisedOverThePromptGoesBehindTheViewer) {
    desktop_asks_for_password(true);
    plat::set_screen_saver_password("Gizli-42");
    XClient x;
    OtherProgram other(250, 250, 300, 300);
    Child viewer({testsupport::zelvaro_path(), "/S"});
    const Window form = wait_for_guarding_viewer(x);
    ASSERT_NE(form, 0u) << viewer.output();
    ASSERT_TRUE(wait_for([&] { return !other.in_sight(); }, 10s));
    x.key(XK_F10);
    const Window prompt = wait_for_dialog(x, kPrompt);
    ASSERT_NE(prompt, 0u) << viewer.output();
    // The viewer has seen the prompt over it, at a tick, before the raise.
    ASSERT_TRUE(wait_for_tour_ticks(x)) << viewer.output();

    XRaiseWindow(other.x.dpy(), other.win);
    other.x.sync();
    // A moment in sight may pass; after the viewer's next ticks it must be over.
    ASSERT_TRUE(wait_for_tour_ticks(x)) << viewer.output();
    EXPECT_FALSE(other.in_sight()) << "the other program's window stays in sight beside the prompt";
    EXPECT_TRUE(x.is_viewable(prompt)) << "the prompt went";
    EXPECT_TRUE(covers_screen(x, form));

    x.key(XK_Escape);
    EXPECT_TRUE(x.wait_until_gone(kPrompt, 10s));
    EXPECT_TRUE(viewer.running()) << viewer.output();
    other.read();
    EXPECT_EQ(other.keys, 0) << "keys reached the other program's window";
}

// Another program unmaps the open prompt: it comes back, and the password
// typed then still ends the viewer.
TEST(PasswordProgram, AnUnmappedPromptComesBack) {
    desktop_asks_for_password(true);
    plat::set_screen_saver_password("Gizli-42");
    XClient x;
    Child viewer({testsupport::zelvaro_path(), "/S"});
    ASSERT_NE(wait_for_guarding_viewer(x), 0u) << viewer.output();
    x.key(XK_F10);
    const Window prompt = wait_for_dialog(x, kPrompt);
    ASSERT_NE(prompt, 0u) << viewer.output();

    XUnmapWindow(x.dpy(), prompt);
    x.sync();
    EXPECT_TRUE(wait_for([&] { return x.is_viewable(prompt); }, 10s)) << "the prompt stayed out of sight";
    EXPECT_TRUE(x.wait_for_focus_inside(prompt, 10s)) << "the focus did not come back to the prompt";
    EXPECT_TRUE(input_held_elsewhere(x)) << "the keyboard and the pointer came free";
    x.type("Gizli-42");
    x.key(XK_Return);
    EXPECT_TRUE(viewer.wait_exit(10s)) << "the password typed into the prompt did not end the viewer";
    EXPECT_TRUE(viewer.exited_normally()) << viewer.output();
}
