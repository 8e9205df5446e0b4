// Figures of the viewer, each beside its floor measured in the same run, on a
// private Xvfb at 1024 x 768:
//   frame costs (replay_view, full_redraw) against a clear + full-screen quad;
//   start-up time to the first textured frame and resident memory against a
//   bare GL program that decodes, uploads and draws the same picture;
//   the tour's tick pace and CPU time; a burst of pointer motions.
#include <GL/gl.h>
#include <X11/extensions/XTest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/gdi.h"
#include "bench/floor_quad.h"
#include "platform/user32.h"
#include "tests/support/process.h"
#include "tests/support/xclient.h"
#include "tests/support/xvfb.h"
#include "viewer/Form1.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void row(const char* what, double value, const char* floor_name, double floor, double target, const char* unit) {
    const double ratio = floor > 0 ? value / floor : 0;
    std::printf("%-34s %10.2f %-3s | %-30s %10.2f %-3s | ratio %.2f (target <= %.1f) %s\n", what, value, unit,
                floor_name, floor, unit, ratio, target, ratio <= target ? "ok" : "OVER");
}

// One frame of the fill floor: clear, one full-screen textured quad, swap.
void floor_frame() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_floor_quad();
    plat::SwapBuffers(Form1.Picture1.hDC());
}

template <class Fn>
double per_call_ms(int n, Fn&& fn) {
    fn();  // warm
    glFinish();
    const auto t = Clock::now();
    for (int i = 0; i < n; ++i) fn();
    glFinish();
    return ms_since(t) / n;
}

long rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb;
            in >> kb;
            return kb;
        }
        std::getline(in, key);
    }
    return 0;
}

bool textured(testsupport::XClient& x) {
    int hits = 0;
    for (auto [px, py] : {std::pair{100, 100}, std::pair{900, 120}, std::pair{150, 650}}) {
        const auto c = x.pixel(px, py);
        const bool black = c.r < 8 && c.g < 8 && c.b < 8;
        const bool white = c.r > 247 && c.g > 247 && c.b > 247;
        hits += !black && !white;
    }
    return hits >= 2;
}

// Starts a program, waits for its first textured frame; returns the time
// and the resident memory 1.5 s later.
std::pair<double, long> start_and_measure(const std::vector<std::string>& argv) {
    testsupport::XClient x;
    const auto t = Clock::now();
    testsupport::Child child(argv);
    double took = -1;
    while (ms_since(t) < 20000) {
        if (textured(x)) {
            took = ms_since(t);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(1500ms);
    const long rss = rss_kb(child.pid());
    child.kill_now();
    std::this_thread::sleep_for(200ms);
    return {took, rss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    testsupport::start_shared_xvfb({1024, 768, 96, true});
    std::printf("Xvfb %s, 1024 x 768, Mesa software rendering\n\n", testsupport::shared_display().c_str());

    // --- start-up and memory, as separate processes ----------------------
    std::vector<double> viewer_ms, bare_ms;
    std::vector<double> viewer_rss, bare_rss;
    for (int i = 0; i < 5; ++i) {
        auto [v, vr] = start_and_measure({testsupport::zelvaro_path(), "/S"});
        auto [b, br] = start_and_measure({BARE_PANORAMA_PATH});
        viewer_ms.push_back(v);
        bare_ms.push_back(b);
        viewer_rss.push_back(vr / 1024.0);
        bare_rss.push_back(br / 1024.0);
    }
    row("start to first textured frame", median(viewer_ms), "bare GL program", median(bare_ms), 1.5, "ms");
    row("resident memory while running", median(viewer_rss), "bare GL program", median(bare_rss), 1.3, "MB");

    // --- the viewer in this process --------------------------------------
    static char arg0[] = "zelvaro", arg1[] = "/S";
    static char* argv[] = {arg0, arg1, nullptr};
    plat::startup(2, argv);
    Form1.Show();
    plat::run_for(500ms);
    Form1.Timer2_Timer();  // notices away
    plat::run_for(100ms);

    // Rounds alternate between the floor and the measured sequences, so that
    // other load on the machine falls on both alike; medians of the rounds.
    Form1.tour_tick = 0;
    std::vector<double> floors, replays, fulls;
    for (int round = 0; round < 7; ++round) {
        floors.push_back(per_call_ms(20, floor_frame));
        Form1.full_redraw();
        replays.push_back(per_call_ms(20, [] { Form1.replay_view(); }));
        fulls.push_back(per_call_ms(10, [] { Form1.full_redraw(); }));
    }
    const double floor_ms = median(floors), replay_ms = median(replays), full_ms = median(fulls);
    row("replay_view frame", replay_ms, "clear + quad + swap", floor_ms, 1.2, "ms");
    row("full_redraw", full_ms, "two floor frames", 2 * floor_ms, 1.3, "ms");
    // What full_redraw pays beyond two replay frames: recording the sphere's
    // list, twice over, which replay_view never does.
    std::vector<double> records;
    for (int round = 0; round < 7; ++round)
        records.push_back(per_call_ms(20, [] {
            glNewList(frame_list, GL_COMPILE);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            Form1.Objekt();
            glEndList();
        }));
    std::printf("%-34s %10.2f ms  (full_redraw records it twice)\n", "  recording the sphere's list", median(records));

    // --- the tour's pace and cost ----------------------------------------
    long ticks = 0;
    auto tour = Form1.Timer1.OnTimer;
    Form1.Timer1.OnTimer = [&] {
        ++ticks;
        tour();
    };
    Form1.tour_tick = 300;  // turning from the first tick on
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto t_tour = Clock::now();
    plat::run_for(5s);
    const double tour_s = ms_since(t_tour) / 1000;
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& r) {
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    std::printf("%-34s %10.1f /s  (the layer's figure: %.1f /s, one tick per %d ms)\n", "tour tick pace",
                ticks / tour_s, 1000.0 / plat::kMinTimerIntervalMs, plat::kMinTimerIntervalMs);
    std::printf("%-34s %10.1f ms of CPU per second while touring\n", "viewer CPU time",
                (cpu(after) - cpu(before)) * 1000 / tour_s);

    // --- a burst of pointer motions --------------------------------------
    const long frames_before = plat::frames_presented();
    std::atomic<bool> sent{false};
    Clock::time_point burst_end;
    std::thread sender([&] {
        testsupport::XClient x;
        for (int i = 0; i < 10000; ++i) {
            XTestFakeMotionEvent(x.dpy(), -1, 300 + (i % 400), 200 + (i % 300), CurrentTime);
            if (i % 100 == 99) XFlush(x.dpy());
        }
        XSync(x.dpy(), False);
        burst_end = Clock::now();
        sent = true;
    });
    long last_frames = frames_before;
    Clock::time_point last_frame_at = Clock::now();
    while (!sent || ms_since(last_frame_at) < 500) {
        plat::run_for(1ms);
        if (plat::frames_presented() != last_frames) {
            last_frames = plat::frames_presented();
            last_frame_at = Clock::now();
        }
    }
    sender.join();
    const double idle_after = std::chrono::duration<double, std::milli>(last_frame_at - burst_end).count();
    std::printf("%-34s %10ld frames for 10000 motions\n", "pointer burst", last_frames - frames_before);
    std::printf("%-34s %10.1f ms after the last motion (one replay frame: %.2f ms)\n", "idle again",
                std::max(0.0, idle_after), replay_ms);
    std::fflush(stdout);
    testsupport::stop_shared_xvfb();
    _exit(0);
}
