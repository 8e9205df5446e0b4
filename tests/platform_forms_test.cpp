// Form events, timers, the message box and the end of the program.
// gtest and our headers come before Xlib, which defines None as a macro.
#include <algorithm>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/forms.h"
#include "platform/user32.h"
#include "tests/platform_core_support.h"
#include "tests/support/xclient.h"

#include <X11/keysym.h>

using namespace plat;
using coretest::pump_until;

namespace {

// Every LoggingForm appends "name.Event" here as each event is raised, so the tests compare the
// exact order of events across several forms; SetUp empties it before each test.
std::vector<std::string> g_log;

// Logs each form event under its own name; cancel_with is passed back as Cancel from Form_Unload,
// so a test can veto the next unload by setting it nonzero.
struct LoggingForm : Form {
    std::string name;
    std::int16_t cancel_with = 0;
    // A child control of the form, so Load and Unload also have a child window to create and
    // destroy.
    PictureBox Box{*this};
    explicit LoggingForm(std::string n) : name(std::move(n)) {
        Caption = name;
        BorderStyle = 0;
    }
    void Form_Load() override { g_log.push_back(name + ".Load"); }
    void Form_Resize() override { g_log.push_back(name + ".Resize"); }
    void Form_Activate() override { g_log.push_back(name + ".Activate"); }
    void Form_Deactivate() override { g_log.push_back(name + ".Deactivate"); }
    void Form_Unload(std::int16_t& Cancel) override {
        g_log.push_back(name + ".Unload");
        // A nonzero value here keeps the form loaded with its window alive; zero lets the unload
        // go on to Terminate.
        Cancel = cancel_with;
    }
    void Form_Terminate() override { g_log.push_back(name + ".Terminate"); }
};

class Forms : public ::testing::Test {
protected:
    void SetUp() override {
        coretest::ensure_started();
        g_log.clear();
    }
};

using Log = std::vector<std::string>;

TEST_F(Forms, EventsFollowTheRules) {
    LoggingForm a("A"), b("B");
    a.Show();  // Load inside the show, then the first Resize, then Activate
    EXPECT_EQ(g_log, (Log{"A.Load", "A.Resize", "A.Activate"}));
    EXPECT_TRUE(a.Visible());
    HWND a_win = a.hWnd();

    g_log.clear();
    // A 600-twip wider form is a real change of size and must raise exactly one Resize, while
    // setting the same width must raise none.
    a.Width(a.Width() + 600);  // a change of size: one Resize
    a.Width(a.Width());        // no change: none
    // Wait for what must come, then a while for anything that must not.
    const auto settle = [] { plat::run_for(std::chrono::milliseconds(150)); };
    // pump_until returns as soon as the first Resize is logged; the 150 ms settle afterwards gives
    // a second, wrongly raised Resize time to show up.
    pump_until([] { return !g_log.empty(); });
    settle();
    EXPECT_EQ(g_log, (Log{"A.Resize"}));

    g_log.clear();
    b.Show();  // another of our forms becomes active
    // Four entries are awaited because B's Load, Resize and Activate come with A's Deactivate, and
    // A must lose activation before B gains it.
    pump_until([] { return g_log.size() >= 4; });
    settle();
    EXPECT_EQ(g_log, (Log{"B.Load", "B.Resize", "A.Deactivate", "B.Activate"}));

    // The focus going to another program raises nothing; coming back to
    // the same form raises nothing either.
    g_log.clear();
    // A separate X client that plays another program, owning its own window and moving the focus
    // from outside this process.
    testsupport::XClient other;
    Window w = other.create_window("other program", 0, 0, 50, 50, true);
    other.focus(w);
    // GetActiveWindow reads 0 while the focus is on a window this program does not own.
    pump_until([] { return GetActiveWindow() == 0; });
    settle();
    EXPECT_EQ(GetActiveWindow(), 0);
    // B was the last active form, so focus coming back to it logs neither a Deactivate nor an
    // Activate.
    other.focus(static_cast<Window>(b.hWnd()));
    pump_until([&] { return GetActiveWindow() == b.hWnd(); });
    settle();
    EXPECT_EQ(GetActiveWindow(), b.hWnd());
    EXPECT_EQ(g_log, Log{});

    // Focus landing on A's window makes A active again.
    other.focus(static_cast<Window>(a_win));
    // ASSERT ends the test on a timeout instead of comparing a log that is only partly filled.
    ASSERT_TRUE(pump_until([] { return g_log.size() >= 2; }));
    EXPECT_EQ(g_log, (Log{"B.Deactivate", "A.Activate"}));

    // An unload with Cancel keeps the form and its window.
    g_log.clear();
    a.cancel_with = -1;
    Unload(a);
    EXPECT_EQ(g_log, Log{"A.Unload"});
    EXPECT_TRUE(a.Loaded());
    EXPECT_TRUE(IsWindow(a_win));

    g_log.clear();
    a.cancel_with = 0;
    // With cancel_with back at 0 the same call completes: Terminate follows Unload, and both the
    // form window and the Box's child window go away, so Box.hWnd() reads 0.
    Unload(a);
    EXPECT_EQ(g_log, (Log{"A.Unload", "A.Terminate"}));
    EXPECT_FALSE(a.Loaded());
    EXPECT_FALSE(IsWindow(a_win));
    EXPECT_EQ(a.Box.hWnd(), 0);

    // A close request to the form's window is an unload.
    g_log.clear();
    // A close request sent from the other client goes through the same Unload path, raising
    // B.Unload and then B.Terminate.
    other.send_close(static_cast<Window>(b.hWnd()));
    ASSERT_TRUE(pump_until([&] { return !b.Loaded(); }));
    EXPECT_EQ(g_log, (Log{"B.Unload", "B.Terminate"}));
    other.destroy_window(w);
}

// Load without Show creates the form and child windows but leaves the form hidden.
TEST_F(Forms, LoadMakesHiddenWindowsAndRunReturnsWhenNoneIsLeft) {
    LoggingForm a("Hidden one");
    a.Box.Visible(false);
    Load(a);
    EXPECT_EQ(g_log, Log{"Hidden one.Load"});
    EXPECT_TRUE(IsWindow(a.hWnd()));
    EXPECT_TRUE(IsWindow(a.Box.hWnd()));
    EXPECT_FALSE(a.Visible());
    // For a picture box the device context handle is the window handle itself.
    EXPECT_EQ(a.Box.hDC(), a.Box.hWnd());

    Timer t(a);
    t.Interval(50);
    t.OnTimer = [&] { Unload(a); };
    auto start = std::chrono::steady_clock::now();
    // run() returns once no form is loaded; the timer unloads the form after about 50 ms, and the
    // 2-second bound shows that run did not go on waiting after that.
    run();
    EXPECT_FALSE(a.Loaded());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Forms, OneMillisecondTimerTicksAtTheMinimumPace) {
    LoggingForm f("timer form");
    Load(f);
    Timer t(f);
    int ticks = 0;
    t.OnTimer = [&] { ++ticks; };
    t.Interval(1);
    // Interval(1) is clamped to a minimum pace, so one second gives about 62 ticks, around 16 ms
    // each, well short of 1000.
    run_for(std::chrono::milliseconds(1000));
    // About 62 a second; generous bounds.
    EXPECT_GE(ticks, 40);
    EXPECT_LE(ticks, 70);
    Unload(f);
}

TEST_F(Forms, SlowTimerHandlerBuildsNoBacklog) {
    LoggingForm f("slow timer form");
    Load(f);
    Timer t(f);
    int slow_ticks = 0, fast_ticks = 0;
    auto slow_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    t.OnTimer = [&] {
        if (std::chrono::steady_clock::now() < slow_until) {
            ++slow_ticks;
            // Each slow tick blocks the loop for 100 ms, so the first second allows about 10
            // ticks, checked between 7 and 12.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else {
            ++fast_ticks;
        }
    };
    t.Interval(1);
    run_for(std::chrono::milliseconds(1000));
    EXPECT_GE(slow_ticks, 7);
    EXPECT_LE(slow_ticks, 12);
    // Once the handler is quick again, no burst of stored ticks follows.
    run_for(std::chrono::milliseconds(200));
    // At about 16 ms a tick, 200 ms gives about 12 fast ticks; a replay of the ticks missed during
    // the slow second would push the count above 16.
    EXPECT_LE(fast_ticks, 16);
    Unload(f);
}

TEST_F(Forms, TimersTickOnlyWhileTheirFormIsLoaded) {
    LoggingForm f("unloaded timer form");
    PictureBox inner(f.Box);
    // A timer inside a nested picture box belongs to the form, so nothing ticks before the form is
    // loaded.
    Timer t(inner);  // inside a picture box: still the form's timer
    int ticks = 0;
    t.OnTimer = [&] { ++ticks; };
    t.Interval(20);
    run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks, 0);
    Load(f);
    run_for(std::chrono::milliseconds(200));
    EXPECT_GT(ticks, 2);
    t.Enabled(false);
    int stopped_at = ticks;
    run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks, stopped_at);
    // The timer is enabled again before Unload, so the final check shows that unloading alone
    // stops it.
    t.Enabled(true);
    Unload(f);
    run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ticks, stopped_at);
}

TEST_F(Forms, MessageBoxIsModalAndKeepsTimersGoing) {
    LoggingForm f("owner form");
    f.Show();
    Timer t(f);
    t.Interval(20);
    int ticks = 0;
    std::string text_seen;
    testsupport::XClient other;
    // MsgBox blocks this test but keeps pumping events, so the timer still fires; at tick 10,
    // about 200 ms in, the other client finds the box, reads its text property and presses Enter.
    t.OnTimer = [&] {
        // Seen from outside: the box's window, its text, then Enter.
        if (++ticks == 10) {
            Window box = other.find_window("Box Title");
            // ASSERT in this lambda only returns from the lambda; MsgBox then stays open.
            ASSERT_NE(box, 0u);
            text_seen = other.property_text(box, "_ZELVARO_MESSAGE_TEXT");
            other.key(XK_Return);
        }
    };
    int answer = MsgBox("Fatal Error: something went wrong", MB_OK | MB_ICONSTOP, "Box Title");
    EXPECT_EQ(answer, IDOK);
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(text_seen, "Fatal Error: something went wrong");
    // The box window must disappear within a second after MsgBox returns.
    EXPECT_TRUE(other.wait_until_gone("Box Title", std::chrono::milliseconds(1000)));
    Unload(f);
}

TEST_F(Forms, MessageBoxAnswersToEveryWayOfClosingIt) {
    LoggingForm f("answer form");
    Load(f);
    testsupport::XClient other;
    struct Way {
        const char* name;
        std::function<void(Window)> act;
    };
    const Way ways[] = {
        {"Enter", [&](Window) { other.key(XK_Return); }},
        {"Escape", [&](Window) { other.key(XK_Escape); }},
        {"Space", [&](Window) { other.key(XK_space); }},
        {"close request", [&](Window w) { other.send_close(w); }},
        {"click on OK",
         [&](Window w) {
             XWindowAttributes a{};
             XGetWindowAttributes(other.dpy(), w, &a);
             // Aims the pointer at the horizontal centre of the box, 27 pixels above its lower
             // edge, where the test expects the OK button.
             other.move_pointer(a.x + a.width / 2, a.y + a.height - 27);
             other.click(1);
         }},
    };
    for (const Way& way : ways) {
        // A new timer for each way, destroyed at the end of the iteration, so ticks starts at zero
        // each time.
        Timer t(f);
        int ticks = 0;
        t.Interval(30);
        t.OnTimer = [&] {
            if (++ticks == 3) way.act(other.find_window("Question"));
        };
        EXPECT_EQ(MsgBox("Two words", MB_OK, "Question"), IDOK) << way.name;
        // At least 3 ticks show the box stayed open until the act ran, about 90 ms in.
        EXPECT_GE(ticks, 3) << way.name;  // closed by the act, not before it
    }
    Unload(f);
}

TEST_F(Forms, ApplicationObjectAndCommandLine) {
    char name[] = "/some/where/prog";
    char a1[] = "/P";
    char a2[] = "1234";
    char* argv[] = {name, a1, a2, nullptr};
    // Command joins the arguments after argv[0] with spaces, giving "/P 1234"; argv[0] is not used
    // for EXEName or Path.
    startup(3, argv);
    EXPECT_EQ(Command(), "/P 1234");
    EXPECT_EQ(App.EXEName(), "platform_forms_test");
    std::string folder = "Z:" ZELVARO_BINARY_DIR "/tests";
    // The path comes back with a drive prefix and backslashes: a binary directory "/b" gives
    // "Z:\b\tests".
    std::replace(folder.begin(), folder.end(), '/', '\\');
    EXPECT_EQ(App.Path(), folder);
    EXPECT_EQ(App.Title(), "platform_forms_test");
    App.Title("Zelvaro");
    EXPECT_EQ(App.Title(), "Zelvaro");
    char* none[] = {name, nullptr};
    // With only argv[0] the command line is empty.
    startup(1, none);
    EXPECT_EQ(Command(), "");
}

TEST_F(Forms, EndStopsEveryFurtherEvent) {
    struct Ending : LoggingForm {
        Ending() : LoggingForm("ending") {}
        void Form_Unload(std::int16_t& Cancel) override {
            LoggingForm::Form_Unload(Cancel);
            End();
        }
    } f;
    f.Show();
    g_log.clear();
    // Calling End inside Form_Unload throws out of Unload, so Terminate is never logged;
    // afterwards, Unload and Hide log nothing.
    EXPECT_THROW(Unload(f), coretest::Ended);
    // Nothing is raised while the program is ending.
    Unload(f);
    f.Hide();
    run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_log, Log{"ending.Unload"});
    reset_after_end();
}

}  // namespace
