/*
 * Starts the viewer once per test process, records its view state right after loading, and gives
 * tests helpers to run the loop, resize the form and reset the view.
 */
#include "tests/viewer_harness.h"

#include "platform/app.h"
#include "platform/forms.h"
#include "viewer/GLdeklarace.h"

namespace viewertest {

namespace {
ViewState g_after_load{};
}

const ViewState& state_after_load() { return g_after_load; }

void start_viewer() {
    static bool started = false;
    if (started) return;
    started = true;
    static char arg0[] = "zelvaro";
    static char arg1[] = "/S";
    static char* argv[] = {arg0, arg1, nullptr};
    plat::startup(2, argv);
    // Turns End() into a ProgramEnded exception, which ends_program catches.
    plat::set_end_hook([] { throw ProgramEnded{}; });
    Form1.Show();
    // Taken before pump runs the loop, so no timer tick has changed it yet.
    g_after_load = {Form1.view_fov, Form1.view_scale, Form1.rot_x, Form1.rot_y, Form1.rot_z};
    pump(300);
}

void pump(int ms) { plat::run_for(std::chrono::milliseconds(ms)); }

void resize_viewer(int width, int height) {
    // Move takes twips, so the pixel size is multiplied by twips per pixel.
    Form1.Move(0, 0, width * plat::Screen.TwipsPerPixelX(), height * plat::Screen.TwipsPerPixelY());
    pump(100);
}

void reset_view() {
    Form1.view_fov = 100;
    Form1.view_scale = 0.6f;
    Form1.rot_x = Form1.rot_y = Form1.rot_z = 0;
    Form1.tour_tick = 0;
}

}  // namespace viewertest
