// OpenGL set-up helpers and the mouse-wheel hook of the drawing surface.
#pragma once
#include <string>

#include "platform/types.h"

namespace GLinicializace {

void setup_pixel_format(plat::HDC hdc);
[[noreturn]] void show_fatal_error(const std::string& text);
void setup_palette(plat::HDC hdc);

// The procedure that wheel_window_proc replaced; 0 until hook_wheel.
extern plat::LONG wheel_old_proc;

void hook_wheel(const plat::HWND& window);
void unhook_wheel(const plat::HWND& window);
plat::LRESULT wheel_window_proc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                plat::LPARAM lParam);

}  // namespace GLinicializace
