// The test seams. Mesa cannot be told to report a smaller texture limit, so
// the test build is linked with --wrap for the two OpenGL calls that the
// limit affects, and these wrappers stand in front of the driver. GLX has no
// pixel-format numbers to vary, so the number the layer chooses is wrapped too.
#include "platform/seams/seams.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <climits>
#include <cstdlib>


extern "C" {
int __real_zelvaro_chosen_pixel_format();
void __real_glGetIntegerv(GLenum pname, GLint* data);
void __real_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                         GLint border, GLenum format, GLenum type, const void* pixels);
}

namespace {

// The whole positive number, up to max, held by the environment variable; 0
// when it is unset or holds anything else.
int seam_setting(const char* name, long max) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && n > 0 && n <= max ? static_cast<int>(n) : 0;
}

// 0: no override. The environment is read once, on first use.
int& override_size() {
    static int size = seam_setting("ZELVARO_TEST_MAX_TEXTURE_SIZE", 1L << 20);
    return size;
}

int pixel_format_number() {
    static const int number = seam_setting("ZELVARO_TEST_PIXEL_FORMAT_NUMBER", INT_MAX);
    return number;
}

}  // namespace

namespace plat {

void set_max_texture_size_override(int size) { override_size() = size > 0 ? size : 0; }

}  // namespace plat

extern "C" void __wrap_glGetIntegerv(GLenum pname, GLint* data) {
    __real_glGetIntegerv(pname, data);
    // Without a current context the driver leaves data alone; so do we.
    if (pname == GL_MAX_TEXTURE_SIZE && data && override_size() > 0 && glXGetCurrentContext())
        *data = override_size();
}

extern "C" void __wrap_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                    GLsizei height, GLint border, GLenum format, GLenum type,
                                    const void* pixels) {
    int limit = override_size();
    if (limit > 0 && (width > limit || height > limit)) {
        // Do what a driver with that limit does: a proxy query comes back
        // empty, a real upload is refused with GL_INVALID_VALUE and leaves
        // the texture as it was. Sizes beyond every driver's limit get both
        // from the real driver without it touching the pixels.
        bool proxy = target == GL_PROXY_TEXTURE_2D || target == GL_PROXY_TEXTURE_CUBE_MAP;
        GLsizei refused = proxy ? (GLsizei{1} << 30) : -1;
        __real_glTexImage2D(target, level, internalformat, refused, refused, border, format, type, nullptr);
        return;
    }
    __real_glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

extern "C" int __wrap_zelvaro_chosen_pixel_format() {
    const int number = pixel_format_number();
    return number ? number : __real_zelvaro_chosen_pixel_format();
}
