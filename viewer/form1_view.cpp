// The two matrices and the three redraw sequences.
#include <GL/gl.h>
#include <GL/glu.h>

#include "platform/failure.h"
#include "platform/gdi.h"
#include "viewer/Form1.h"
#include "viewer/numeric.h"

namespace {
// Vertices are scaled first, then turned about Z, Y and X in that order, since each call
// multiplies onto the matrix from the right.
void load_view_matrix(const TForm1& f) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(f.rot_x, 1, 0, 0);
    glRotatef(f.rot_y, 0, 1, 0);
    glRotatef(f.rot_z, 0, 0, 1);
    glScalef(f.view_scale, f.view_scale, f.view_scale);
}
}  // namespace

// The matrix is loaded before the paint, so the new angles show, and the list is recorded afresh.
void TForm1::otoc() {
    load_view_matrix(*this);
    plat::skip([&] { Picture1_Paint(); });
}

void TForm1::Pohled() {
    const auto width = static_cast<GLsizei>(num::round_even(Picture1.ScaleWidth()));
    const auto height = static_cast<GLsizei>(num::round_even(Picture1.ScaleHeight()));
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // kamera multiplies perspective and then lookAt onto the projection matrix reset just before.
    kamera();
}

void TForm1::kamera() {
    const double width = Picture1.ScaleWidth();
    const double height = Picture1.ScaleHeight();
    // With no height yet the aspect is undefined; a square one stands in
    // until the resize to full screen sets the true one.
    const double aspect = height != 0 ? width / height : 1.0;
    // The sphere's vertices lie 8000 from the centre, or 4800 at a scale of 0.6, which is well
    // inside the far plane of 100000.
    gluPerspective(view_fov, aspect, 1, 100000);
    gluLookAt(eye_x, eye_y, eye_z, look_x, look_y, look_z, 0, 1, 0);
}

// Only the model-view matrix changes, so replaying the recorded list with the clear and the sphere
// is enough; the sphere is not worked out again.
void TForm1::replay_view() {
    load_view_matrix(*this);
    glCallList(frame_list);
    plat::SwapBuffers(Picture1.hDC());
}

void TForm1::step_fov(double delta) {
    // For example, a view_fov of 100 with a delta of -4 gives 96. The clamp acts only in the
    // direction of the step.
    view_fov = num::round_even_i32(static_cast<double>(view_fov) + delta);
    if (delta > 0 && view_fov > kFovMax) view_fov = kFovMax;
    if (delta < 0 && view_fov < kFovMin) view_fov = kFovMin;
    full_redraw();
}

void TForm1::turn(float& angle, double delta) {
    angle = static_cast<float>(static_cast<double>(angle) + delta);
    replay_view();
}

// otoc paints with the projection already loaded, then Pohled loads the new one, and the last
// paint uses it.
void TForm1::full_redraw() {
    otoc();
    Pohled();
    Picture1_Paint();
}

// The only paint here comes before the projection is reloaded.
void TForm1::light_redraw() {
    otoc();
    Pohled();
}
