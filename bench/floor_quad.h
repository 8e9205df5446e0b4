// The floor frames' one full-screen quad, textured with the middle of the
// panorama; the bare program and the benchmark draw the same.
#pragma once
#include <GL/gl.h>

inline void draw_floor_quad() {
    glBegin(GL_QUADS);
    glTexCoord2f(0.5f, 0.25f);
    glVertex2f(-1, -1);
    glTexCoord2f(1.0f, 0.25f);
    glVertex2f(1, -1);
    glTexCoord2f(1.0f, 0.75f);
    glVertex2f(1, 1);
    glTexCoord2f(0.5f, 0.75f);
    glVertex2f(-1, 1);
    glEnd();
}
