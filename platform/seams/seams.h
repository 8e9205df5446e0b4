// Test seams, linked only into the test build of the program and into the
// tests: the largest texture size and the pixel-format number, set from the
// environment (ZELVARO_TEST_MAX_TEXTURE_SIZE, ZELVARO_TEST_PIXEL_FORMAT_NUMBER)
// when first used.
#pragma once

namespace plat {

// When set (non-zero), OpenGL reports this as its largest texture size and
// refuses larger textures.
void set_max_texture_size_override(int size);

}  // namespace plat
