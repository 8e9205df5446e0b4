/*
 * Between start and stop, the wrapped OpenGL entry points record each strip's mode, colours and
 * vertices, each clear with the projection matrix at that moment, and display-list calls. Every
 * call is then passed on to the driver. All wrappers share the file-scope state below; start
 * resets it and stop hands it out.
 */
#include "tests/gl_recorder.h"

namespace glrec {
namespace {
bool g_on = false;
Recording g_rec;
bool g_in_strip = false;
// The texture coordinate last given, which each recorded vertex takes, as OpenGL's current state
// does.
float g_s = 0, g_t = 0;
}  // namespace

void start() {
    g_rec = Recording{};
    g_on = true;
}

Recording stop() {
    g_on = false;
    // Moved out, so g_rec holds no useful data until the next start resets it.
    return std::move(g_rec);
}

}  // namespace glrec

using namespace glrec;

extern "C" {
void __real_glBegin(GLenum);
void __real_glEnd();
void __real_glVertex3f(GLfloat, GLfloat, GLfloat);
void __real_glTexCoord2f(GLfloat, GLfloat);
void __real_glColor3f(GLfloat, GLfloat, GLfloat);
void __real_glClear(GLbitfield);
void __real_glNewList(GLuint, GLenum);
void __real_glEndList();
void __real_glCallList(GLuint);

void __wrap_glBegin(GLenum mode) {
    if (g_on) {
        Strip strip;
        strip.mode = mode;
        g_rec.strips.push_back(strip);
        g_in_strip = true;
    }
    __real_glBegin(mode);
}
void __wrap_glEnd() {
    // Cleared whether or not recording is on.
    g_in_strip = false;
    __real_glEnd();
}
void __wrap_glTexCoord2f(GLfloat s, GLfloat t) {
    if (g_on) {
        g_s = s;
        g_t = t;
        if (!g_in_strip) ++g_rec.calls_outside_strips;
    }
    __real_glTexCoord2f(s, t);
}
void __wrap_glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    if (g_on) {
        // Outside a begin/end pair nothing is stored; the call is only counted.
        if (g_in_strip) g_rec.strips.back().vertices.push_back({g_s, g_t, x, y, z});
        else ++g_rec.calls_outside_strips;
    }
    __real_glVertex3f(x, y, z);
}
void __wrap_glColor3f(GLfloat r, GLfloat g, GLfloat b) {
    // Colours given outside a strip are neither stored nor counted.
    if (g_on && g_in_strip) {
        auto& s = g_rec.strips.back();
        ++s.colours;
        s.r = r;
        s.g = g;
        s.b = b;
    }
    __real_glColor3f(r, g, b);
}
void __wrap_glClear(GLbitfield mask) {
    if (g_on) {
        g_rec.clears.push_back(mask);
        // Filled with the 16 values of the projection matrix in force when the clear is made.
        std::array<GLdouble, 16> projection{};
        glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
        g_rec.clear_projections.push_back(projection);
    }
    __real_glClear(mask);
}
void __wrap_glNewList(GLuint list, GLenum mode) {
    if (g_on) {
        g_rec.lists_started.push_back(list);
        g_rec.list_modes.push_back(mode);
    }
    __real_glNewList(list, mode);
}
void __wrap_glEndList() {
    if (g_on) ++g_rec.lists_ended;
    __real_glEndList();
}
void __wrap_glCallList(GLuint list) {
    if (g_on) g_rec.lists_called.push_back(list);
    __real_glCallList(list);
}
}
