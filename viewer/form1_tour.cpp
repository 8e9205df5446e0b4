// The scripted tour and the notice timer.
#include "platform/app.h"
#include "platform/user32.h"
#include "shell/EkranKoruYordam.h"
#include "viewer/Form1.h"
#include "viewer/GLdeklarace.h"

namespace GLdeklarace {
plat::HWND first_active_window = 0;
}

namespace {

enum class Turn { Fov, RotX, RotY };

struct TourRow {
    int from;
    // Both ends count, so the rows 250 to 275 and 275 to 300 each run for 26 ticks.
    int to;  // included
    Turn what;
    double delta;
};

// Neighbouring rows share their boundary count; at such a count both run,
// the lower first.
constexpr TourRow kTour[] = {
    {250, 275, Turn::Fov, 0.6},     {275, 300, Turn::Fov, -0.6}, {300, 600, Turn::RotY, -0.2},
    {600, 900, Turn::RotX, -0.2},   {900, 1200, Turn::RotY, 0.1},   {1200, 1500, Turn::RotY, 0.1},
    {1500, 1800, Turn::RotX, -0.2}, {1800, 2100, Turn::RotX, -0.1}, {2100, 2400, Turn::RotY, 0.2},
    {2400, 2900, Turn::RotX, 0.4},  {2900, 3500, Turn::RotY, 0.4},
};

}  // namespace

// Each tick counts one tour step, and mouse_moved sets the count back to 0, so after any mouse
// move the tour starts again 250 ticks later.
void TForm1::Timer1_Timer() {
    using GLdeklarace::first_active_window;
    reclaim_focus();
    tour_tick = static_cast<std::int16_t>(tour_tick + 1);

    // The first tick records the active window; from then on, a different active window ends the
    // program if exit_guard allows.
    if (first_active_window == 0) {
        first_active_window = plat::GetActiveWindow();
    } else if (plat::GetActiveWindow() != first_active_window) {
        if (EkranKoruYordam::exit_guard()) plat::End();
    }

    // At tick 300 the Fov row that ends there runs, then the RotY row that starts there. step_fov
    // rounds to a whole value, so each ±0.6 moves the field of view by exactly 1: +26 and then -26
    // over ticks 250 to 300.
    for (const TourRow& row : kTour) {
        if (tour_tick < row.from || tour_tick > row.to) continue;
        switch (row.what) {
        case Turn::Fov:
            step_fov(row.delta);
            break;
        case Turn::RotX:
            turn(rot_x, row.delta);
            break;
        case Turn::RotY:
            turn(rot_y, row.delta);
            break;
        }
    }
    // Looping back to 300 keeps the short count in range and skips the zoom rows after their first
    // run.
    if (tour_tick >= 3500) tour_tick = 300;
}

void TForm1::reclaim_focus() {
    if (!EkranKoruYordam::password_check_running) Picture1.SetFocus();
}

void TForm1::Timer2_Timer() {
    Foto_Orta_Mesaj.Visible(false);
    Foto_Dusuk_Mesaj.Visible(false);
    // Turning itself off makes this timer fire once.
    Timer2.Enabled(false);
    Timer1.Enabled(true);
    reclaim_focus();
}
