// Keyboard commands.
#include "platform/types.h"
#include "viewer/Form1.h"

// Centres the 650 by 290 help box by taking half its size off half the form's: a 1024 by 768 scale
// gives left 187, top 239.
void TForm1::show_help_box() {
    Picture2.Left(static_cast<float>(static_cast<double>(ScaleWidth()) / 2 - 325));
    Picture2.Top(static_cast<float>(static_cast<double>(ScaleHeight()) / 2 - 145));
    Picture2.Width(650);
    Picture2.Height(290);
    Picture2.Visible(true);
}

void TForm1::key_isle(std::int16_t& KeyCode) {
    // Every key, answered or not, sets the tour count back to 0, so the tour starts over from its
    // quiet phase.
    tour_tick = 0;
    // First match wins, in this order.
    switch (KeyCode) {
    case kKeyF1:
        show_help_box();
        break;
    case plat::VK_ESCAPE:
        // exit_viewer returns only when the exit is refused, and then the help box is shown again.
        if (Picture2.Visible()) exit_viewer();
        show_help_box();
        break;
    case kKeyF2:  // the widest view
        view_fov = kFovMax;
        view_scale = kScaleMin;
        full_redraw();
        break;
    case kKeyF9:
        Picture2.Visible(false);
        break;
    case kKeyF10:
        exit_viewer();
        break;
    case plat::VK_HOME:
        // Home grows the scale by a tenth (1.0 becomes 1.1) up to kScaleMax; End shrinks it by a
        // tenth down to kScaleMin.
        view_scale = static_cast<float>(static_cast<double>(view_scale) * 1.1);
        if (view_scale > kScaleMax) view_scale = kScaleMax;
        replay_view();
        break;
    case plat::VK_END:
        view_scale = static_cast<float>(static_cast<double>(view_scale) * 0.9);
        if (view_scale < kScaleMin) view_scale = kScaleMin;
        replay_view();
        break;
    case plat::VK_NEXT:
        // Page Down and Page Up move the field of view by 3 degrees, held at its limits.
        step_fov(3);
        break;
    case plat::VK_PRIOR:
        step_fov(-3);
        break;
    case plat::VK_DOWN:
        // The arrow keys turn pitch or yaw by one degree.
        turn(rot_x, 1);
        break;
    case plat::VK_UP:
        turn(rot_x, -1);
        break;
    case plat::VK_RIGHT:
        turn(rot_y, 1);
        break;
    case plat::VK_LEFT:
        turn(rot_y, -1);
        break;
    case kKeyF4:
    case kKeyF5:
    case kKeyF6:
    case kKeyF7:
    case kKeyF8:
    case kKeyF3:
        // The key code goes on unchanged, so lighting_preset chooses the preset by key.
        lighting_preset(KeyCode);
        break;
    default:
        break;
    }
}
