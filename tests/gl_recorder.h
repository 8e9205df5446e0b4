// Records the drawing calls that the viewer sends to OpenGL (the test program
// is linked with --wrap for these entry points); every call still reaches
// the driver.
#pragma once
#include <GL/gl.h>

#include <array>
#include <vector>

namespace glrec {

struct Vertex {
    float s, t;     // texture coordinate given before the vertex
    float x, y, z;  // position
};

struct Strip {
    GLenum mode = 0;
    int colours = 0;  // glColor3f calls inside the strip
    float r = 0, g = 0, b = 0;
    std::vector<Vertex> vertices;
};

struct Recording {
    std::vector<Strip> strips;
    std::vector<GLbitfield> clears;
    // The projection matrix in force at each clear: every frame begins with one.
    std::vector<std::array<GLdouble, 16>> clear_projections;
    std::vector<GLuint> lists_started;
    std::vector<GLenum> list_modes;
    int lists_ended = 0;
    std::vector<GLuint> lists_called;
    int calls_outside_strips = 0;  // vertex or texture-coordinate calls outside begin/end
};

void start();
Recording stop();

}  // namespace glrec
