// Declarations shared by the viewer's modules.
#pragma once
#include "platform/types.h"

namespace GLdeklarace {
// The active window found by the first tick that found one; 0 until then.
extern plat::HWND first_active_window;
}  // namespace GLdeklarace
