// Kept apart from the rest of the pixel-format services: the linker's --wrap
// only reaches calls between files, and the test build wraps this one.
#include "platform/detail/core.h"

extern "C" int zelvaro_chosen_pixel_format() { return plat::detail::kPixelFormatNumber; }
