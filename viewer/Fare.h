// Cursor position shared by the mouse-move handlers and mouse look, and
// small cursor helpers.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace Fare {
// The cursor position read at the end of the last mouse movement.
extern plat::POINT cursor_point;
void read_cursor();
void move_cursor(std::int32_t& x, std::int32_t& y);
}  // namespace Fare

namespace FareGösterGizle {
void hide_mouse();
void show_mouse();
}  // namespace FareGösterGizle

namespace FareÖğren {
extern plat::POINT query_point;
std::int32_t cursor_x();
std::int32_t cursor_y();
}  // namespace FareÖğren
