// The scripted tour and the notice timer, ticked directly in the test process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/user32.h"
#include "tests/support/xclient.h"
#include "tests/viewer_harness.h"
#include "viewer/Form1.h"
#include "viewer/GLdeklarace.h"

using namespace viewertest;

namespace {

class Tour : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_viewer(); }
    void SetUp() override { reset_view(); }
};

void tick() { Form1.Timer1_Timer(); }

// The field of view after each count from 250 to 300, starting from `from`.
std::vector<int> zoom_from(int from) {
    Form1.view_fov = from;
    Form1.tour_tick = 249;
    std::vector<int> fov;
    for (int count = 250; count <= 300; ++count) {
        tick();
        fov.push_back(Form1.view_fov);
    }
    return fov;
}

}  // namespace

TEST_F(Tour, QuietPhaseChangesAndDrawsNothing) {
    Form1.tour_tick = 0;
    const long frames = frames_during([] {
        for (int i = 0; i < 249; ++i) tick();
    });
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(Form1.tour_tick, 249);
    EXPECT_EQ(Form1.view_fov, 100);
    EXPECT_EQ(Form1.rot_x, 0.0f);
    EXPECT_EQ(Form1.rot_y, 0.0f);
}

TEST_F(Tour, ZoomWidensOnceAndNarrowsBack) {
    // Index k holds the value after count 250 + k.
    const auto from100 = zoom_from(100);
    EXPECT_EQ(from100[0], 101);
    EXPECT_EQ(from100[19], 120);  // count 269
    EXPECT_EQ(from100[24], 120);  // count 274
    EXPECT_EQ(from100[25], 119);  // count 275: up to the cap, then down one
    EXPECT_EQ(from100[50], 94);   // count 300

    const auto from94 = zoom_from(94);
    EXPECT_EQ(from94[24], 119);
    EXPECT_EQ(from94[25], 119);
    EXPECT_EQ(from94[50], 94);

    const auto from60 = zoom_from(60);
    EXPECT_EQ(from60[24], 85);
    EXPECT_EQ(from60[25], 85);  // 86 after row 1, 85 after row 2
    EXPECT_EQ(from60[50], 60);
}

TEST_F(Tour, FramesEachCountPresents) {
    const struct {
        int count;
        long frames;
        int tick_after;
    } cases[] = {
        {1, 0, 1},       {249, 0, 249},   {250, 2, 250},   {274, 2, 274},   {275, 4, 275},
        {276, 2, 276},   {299, 2, 299},   {300, 3, 300},   {301, 1, 301},   {600, 2, 600},
        {601, 1, 601},   {1500, 2, 1500}, {2900, 2, 2900}, {3499, 1, 3499}, {3500, 1, 300},
    };
    for (const auto& c : cases) {
        reset_view();
        Form1.tour_tick = static_cast<std::int16_t>(c.count - 1);
        EXPECT_EQ(frames_during(tick), c.frames) << "count " << c.count;
        EXPECT_EQ(Form1.tour_tick, c.tick_after) << "count " << c.count;
    }
}

TEST_F(Tour, EachRowMakesItsOwnChangeEveryTick) {
    // One count just inside each end of every row, where that row runs alone.
    const struct {
        int from, to;
        int fov;             // degrees per tick
        double rot_x, rot_y;  // degrees per tick
    } rows[] = {
        {250, 275, +1, 0, 0},     {275, 300, -1, 0, 0},     {300, 600, 0, 0, -0.2},
        {600, 900, 0, -0.2, 0},   {900, 1200, 0, 0, 0.1},   {1200, 1500, 0, 0, 0.1},
        {1500, 1800, 0, -0.2, 0}, {1800, 2100, 0, -0.1, 0}, {2100, 2400, 0, 0, 0.2},
        {2400, 2900, 0, 0.4, 0},  {2900, 3500, 0, 0, 0.4},
    };
    for (const auto& row : rows) {
        for (int count : {row.from + 1, row.to - 1}) {
            SCOPED_TRACE("count " + std::to_string(count));
            reset_view();
            Form1.rot_x = 10.0f;
            Form1.rot_y = -20.0f;
            Form1.tour_tick = static_cast<std::int16_t>(count - 1);
            EXPECT_EQ(frames_during(tick), row.fov ? 2 : 1);
            EXPECT_EQ(Form1.view_fov, 100 + row.fov);
            // Worked in double precision, stored as the nearest float.
            EXPECT_EQ(Form1.rot_x, static_cast<float>(10.0 + row.rot_x));
            EXPECT_EQ(Form1.rot_y, static_cast<float>(-20.0 + row.rot_y));
        }
    }
}

TEST_F(Tour, TimersKeepTheirIntervals) {
    // The tour asks for the fastest ticks the layer gives: a slower timer
    // makes the viewer rest far longer before its tour.
    EXPECT_EQ(Form1.Timer1.Interval(), 1);
    EXPECT_TRUE(Form1.Timer1.Enabled());
    EXPECT_EQ(Form1.Timer2.Interval(), 5000);
}

TEST_F(Tour, CountThreeHundredNarrowsThenTurns) {
    Form1.tour_tick = 299;
    Form1.view_fov = 95;
    tick();
    EXPECT_EQ(Form1.view_fov, 94);
    EXPECT_EQ(Form1.rot_y, static_cast<float>(0.0 - 0.2));
}

TEST_F(Tour, WrapSkipsTheZoomOnRepeats) {
    Form1.tour_tick = 3499;
    Form1.view_fov = 100;
    tick();
    EXPECT_EQ(Form1.tour_tick, 300);
    EXPECT_EQ(frames_during(tick), 1);
    EXPECT_EQ(Form1.tour_tick, 301);
    EXPECT_EQ(Form1.view_fov, 100);
}

TEST_F(Tour, AngleSumsOfFirstPassAndRepeat) {
    Form1.tour_tick = 0;
    for (int i = 0; i < 3500; ++i) tick();
    EXPECT_EQ(Form1.tour_tick, 300);
    const float first_y = Form1.rot_y, first_x = Form1.rot_x;
    // Exactly +300.6 and +49.9 in exact arithmetic; single precision drifts a little.
    EXPECT_NEAR(first_y, 300.6, 0.01);
    EXPECT_NEAR(first_x, 49.9, 0.01);
    for (int i = 0; i < 3200; ++i) tick();
    EXPECT_EQ(Form1.tour_tick, 300);
    EXPECT_NEAR(Form1.rot_y - first_y, 300.8, 0.01);
    EXPECT_NEAR(Form1.rot_x - first_x, 49.9, 0.01);
    std::printf("first pass: rot_y %.9g rot_x %.9g; one repeat: rot_y %+.9g rot_x %+.9g\n", first_y, first_x,
                Form1.rot_y - first_y, Form1.rot_x - first_x);
}

TEST_F(Tour, NoticeTimerHidesBothNoticesOnce) {
    Form1.Foto_Orta_Mesaj.Visible(true);
    Form1.Foto_Dusuk_Mesaj.Visible(true);
    Form1.Timer2.Enabled(true);
    Form1.Timer2_Timer();
    EXPECT_FALSE(Form1.Foto_Orta_Mesaj.Visible());
    EXPECT_FALSE(Form1.Foto_Dusuk_Mesaj.Visible());
    EXPECT_FALSE(Form1.Timer2.Enabled());
    EXPECT_TRUE(Form1.Timer1.Enabled());

    // Through the timer itself: counting from its start, it hides both notices
    // once, not before its 5000 ms, and then never again.
    using Clock = std::chrono::steady_clock;
    int runs = 0;
    Clock::time_point ran_at{};
    struct KeepHandler {  // the form's own handler goes back however the test ends
        std::function<void()> handler = Form1.Timer2.OnTimer;
        ~KeepHandler() { Form1.Timer2.OnTimer = handler; }
    } kept;
    Form1.Timer2.OnTimer = [&, handler = kept.handler] {
        ++runs;
        ran_at = Clock::now();
        if (handler) handler();
    };
    Form1.Foto_Orta_Mesaj.Visible(true);
    Form1.Foto_Dusuk_Mesaj.Visible(true);
    const Clock::time_point started = Clock::now();
    Form1.Timer2.Enabled(true);
    while (runs == 0 && Clock::now() - started < std::chrono::seconds(120)) pump(100);
    ASSERT_EQ(runs, 1);
    EXPECT_GE(ran_at - started, std::chrono::milliseconds(5000));
    EXPECT_FALSE(Form1.Foto_Orta_Mesaj.Visible());
    EXPECT_FALSE(Form1.Foto_Dusuk_Mesaj.Visible());
    EXPECT_FALSE(Form1.Timer2.Enabled());

    // Shown again, the notices stay through more than another interval.
    Form1.Foto_Orta_Mesaj.Visible(true);
    Form1.Foto_Dusuk_Mesaj.Visible(true);
    const Clock::time_point first_run = ran_at;
    while (Clock::now() - first_run < std::chrono::milliseconds(8000)) pump(100);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(Form1.Foto_Orta_Mesaj.Visible());
    EXPECT_TRUE(Form1.Foto_Dusuk_Mesaj.Visible());
    EXPECT_TRUE(Form1.Timer1.Enabled());
    Form1.Foto_Orta_Mesaj.Visible(false);
    Form1.Foto_Dusuk_Mesaj.Visible(false);
}

TEST_F(Tour, ActiveWindowChangeEndsTheViewer) {
    tick();
    ASSERT_EQ(GLdeklarace::first_active_window, Form1.hWnd());
    EXPECT_FALSE(ends_program(tick));

    // Another program takes the focus: the next tick ends the viewer before its tour rows.
    testsupport::XClient other;
    Window w = other.create_window("another program", 10, 10, 200, 100, true);
    other.focus(w);
    Form1.tour_tick = 299;
    Form1.view_fov = 95;
    EXPECT_TRUE(ends_program(tick));
    EXPECT_EQ(Form1.view_fov, 95);
    EXPECT_EQ(GLdeklarace::first_active_window, Form1.hWnd());
    other.destroy_window(w);
    // The viewer active again, so that later ticks go on.
    other.focus(static_cast<Window>(Form1.Picture1.hWnd()));
    EXPECT_FALSE(ends_program(tick));
}
