// OpenGL set-up of the drawing surface.
#include <GL/gl.h>

#include "platform/app.h"
#include "platform/failure.h"
#include "platform/gdi.h"
#include "shell/EkranKoruYordam.h"
#include "viewer/Form1.h"
#include "viewer/GLinicializace.h"

void TForm1::opengl_ayarlar1() {
    plat::on_failure(
        [&] {
            // A zero scale gets the default of 0.6, while a scale set before is kept; the three
            // angles are always reset.
            if (view_scale == 0.0f) view_scale = 0.6f;
            rot_x = 0;
            rot_y = 0;
            rot_z = 0;
            // The pixel format has to be on Picture1's device context before the context is made,
            // and the context has to be current before any gl call, including the size query in
            // LoadGLTextures.
            GLinicializace::setup_pixel_format(Picture1.hDC());
            const plat::HGLRC context = plat::wglCreateContext(Picture1.hDC());
            plat::wglMakeCurrent(Picture1.hDC(), context);
            glClearColor(0, 0, 0, 1);
            glClearDepth(1.0);
            glShadeModel(GL_FLAT);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_TEXTURE_2D);
            LoadGLTextures();
        },
        [&] {
            // Any failure in the steps above ends here, in a message box titled with the
            // application's title.
            plat::fail_with_box(std::string("Hata Oluştu - ") + EkranKoruYordam::contact_phone +
                                    " Telefona bildire bildirebilirsiniz?",
                                plat::MB_OK, plat::App.Title());
        });
}
