// Mouse look and the wheel zoom.
#include "platform/failure.h"
#include "platform/user32.h"
#include "viewer/Fare.h"
#include "viewer/Form1.h"
#include "viewer/numeric.h"

namespace Fare {
plat::POINT cursor_point{};

void read_cursor() { plat::GetCursorPos(&cursor_point); }
void move_cursor(std::int32_t& x, std::int32_t& y) { plat::SetCursorPos(x, y); }
}  // namespace Fare

namespace FareGösterGizle {
void hide_mouse() { plat::ShowCursor(0); }
void show_mouse() { plat::ShowCursor(1); }
}  // namespace FareGösterGizle

namespace FareÖğren {
plat::POINT query_point{};
std::int32_t cursor_x() {
    plat::GetCursorPos(&query_point);
    return query_point.x;
}
std::int32_t cursor_y() {
    plat::GetCursorPos(&query_point);
    return query_point.y;
}
}  // namespace FareÖğren

// The same for all six picture boxes: the event's own position plays no part.
void TForm1::mouse_moved() {
    plat::skip([&] { opengl_hareket(Fare::cursor_point.x, Fare::cursor_point.y); });
    tour_tick = 0;
}

void TForm1::opengl_hareket(std::int32_t& x, std::int32_t& y) {
    rot_y = static_cast<float>(static_cast<double>(rot_y) - (static_cast<double>(last_cursor_x) - x) / 8);
    rot_x = static_cast<float>(static_cast<double>(rot_x) - (static_cast<double>(last_cursor_y) - y) / 8);
    auto recentre = [&] {
        const std::int32_t cx = num::round_even_i32(static_cast<double>(ScaleWidth()) / 2);
        const std::int32_t cy = num::round_even_i32(static_cast<double>(ScaleHeight()) / 2);
        plat::SetCursorPos(cx, cy);
        x = cx;
        y = cy;
    };
    // Margins: 5 pixels at the left and top, 4 at the right and bottom.
    if (x < 5 || x > static_cast<float>(ScaleWidth() - 5)) recentre();
    if (y < 5 || y > static_cast<float>(ScaleHeight() - 5)) recentre();
    last_cursor_x = static_cast<float>(x);
    last_cursor_y = static_cast<float>(y);
    replay_view();
    Fare::read_cursor();
}

void TForm1::scroll_move(std::int32_t& wParam) {
    // Only the sign counts: one step per message, whatever its distance.
    step_fov(wParam < 0 ? 4 : -4);
}
