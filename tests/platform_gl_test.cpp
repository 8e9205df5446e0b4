// Pixel formats, rendering contexts and buffer swaps on a real X server with
// GLX (Mesa), and the largest-texture-size seam.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>
#include <vector>

// The toolkit's headers come before Xlib's, which defines None as a macro.
#include "platform/app.h"
#include "platform/forms.h"
#include "platform/gdi.h"
#include "platform/seams/seams.h"

#include <GL/gl.h>

#include "platform/detail/x11.h"
#include "tests/support/xclient.h"

namespace {

using namespace std::chrono_literals;

// The descriptor the viewer asks with: double-buffered RGBA, 24 colour and
// 24 depth bits, drawing to a window with OpenGL.
plat::PIXELFORMATDESCRIPTOR viewer_descriptor() {
    plat::PIXELFORMATDESCRIPTOR pfd;
    pfd.nSize = 40;
    pfd.nVersion = 1;
    pfd.dwFlags = plat::PFD_DRAW_TO_WINDOW | plat::PFD_SUPPORT_OPENGL | plat::PFD_DOUBLEBUFFER;
    pfd.iPixelType = plat::PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 24;
    pfd.iLayerType = plat::PFD_MAIN_PLANE;
    return pfd;
}

// A shown form whose picture box is the drawing surface, as in the viewer.
struct DrawingForm : plat::Form {
    plat::PictureBox box{*this};
    int width = 64, height = 48;
    DrawingForm() {
        Caption = "gl test";
        BorderStyle = 0;
        ScaleMode(plat::ScalePixels);
        float tx = plat::Screen.TwipsPerPixelX(), ty = plat::Screen.TwipsPerPixelY();
        Move(40 * tx, 30 * ty, (width + 20) * tx, (height + 20) * ty);
        box.BorderStyle(0);
        box.Move(10, 10, static_cast<float>(width), static_cast<float>(height));
    }
};

struct Surface {
    DrawingForm form;
    int x = 0, y = 0, width = 0, height = 0;  // the box on the screen

    Surface() {
        form.Show();
        Window child = 0;
        Display* dpy = plat::detail::display();
        XTranslateCoordinates(dpy, plat::detail::to_window(form.box.hWnd()), DefaultRootWindow(dpy), 0, 0, &x,
                              &y, &child);
        width = form.width;
        height = form.height;
    }
    ~Surface() { plat::Unload(form); }
    plat::HDC hdc() const { return form.box.hDC(); }
    void destroy() { plat::Unload(form); }
};

// Polls the screen: a presented frame reaches it through the X server.
bool screen_shows(testsupport::XClient& x, int px, int py, testsupport::Rgb want) {
    for (int i = 0; i < 100; ++i) {
        testsupport::Rgb got = x.pixel(px, py);
        if (got.r == want.r && got.g == want.g && got.b == want.b) return true;
        std::this_thread::sleep_for(10ms);
    }
    testsupport::Rgb got = x.pixel(px, py);
    ADD_FAILURE() << "screen shows " << got.r << "," << got.g << "," << got.b << " at " << px << "," << py;
    return false;
}

class GlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Read when the seam is first used, which only TextureSizeSeam does.
        setenv("ZELVARO_TEST_MAX_TEXTURE_SIZE", "512", 1);
        if (!plat::started()) {
            char name[] = "platform_gl_test";
            char* argv[] = {name, nullptr};
            plat::startup(1, argv);
        }
    }
    void TearDown() override { plat::wglMakeCurrent(0, 0); }
};

TEST_F(GlTest, PixelFormatIsTheGlxVisual) {
    ASSERT_NE(plat::detail::glx_visual(), nullptr);
    Surface s;
    plat::PIXELFORMATDESCRIPTOR want = viewer_descriptor();
    EXPECT_EQ(plat::ChoosePixelFormat(s.hdc(), &want), 1);

    // What the visual cannot give is refused.
    struct Case {
        const char* what;
        void (*change)(plat::PIXELFORMATDESCRIPTOR&);
    } refused[] = {
        {"colour index", [](plat::PIXELFORMATDESCRIPTOR& p) { p.iPixelType = 1; }},
        {"no OpenGL", [](plat::PIXELFORMATDESCRIPTOR& p) { p.dwFlags &= ~plat::PFD_SUPPORT_OPENGL; }},
        {"not to a window", [](plat::PIXELFORMATDESCRIPTOR& p) { p.dwFlags &= ~plat::PFD_DRAW_TO_WINDOW; }},
        {"too deep a depth buffer", [](plat::PIXELFORMATDESCRIPTOR& p) { p.cDepthBits = 64; }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        plat::PIXELFORMATDESCRIPTOR p = viewer_descriptor();
        c.change(p);
        EXPECT_EQ(plat::ChoosePixelFormat(s.hdc(), &p), 0);
    }
    EXPECT_EQ(plat::ChoosePixelFormat(s.hdc(), nullptr), 0);
    EXPECT_EQ(plat::ChoosePixelFormat(0, &want), 0);

    plat::PIXELFORMATDESCRIPTOR d;
    EXPECT_EQ(plat::DescribePixelFormat(s.hdc(), 1, sizeof d, &d), 1);
    EXPECT_EQ(d.nSize, 40);
    EXPECT_EQ(d.nVersion, 1);
    EXPECT_EQ(d.dwFlags & 0x25u, 0x25u);
    EXPECT_EQ(d.dwFlags & plat::PFD_NEED_PALETTE, 0u);
    EXPECT_EQ(d.iPixelType, plat::PFD_TYPE_RGBA);
    EXPECT_EQ(d.cColorBits, 24);
    EXPECT_EQ(d.cRedBits, 8);
    EXPECT_EQ(d.cRedShift, 16);
    EXPECT_EQ(d.cGreenShift, 8);
    EXPECT_EQ(d.cBlueShift, 0);
    EXPECT_GE(d.cDepthBits, 24);
    EXPECT_EQ(plat::DescribePixelFormat(s.hdc(), 2, sizeof d, &d), 0);
    EXPECT_EQ(plat::DescribePixelFormat(s.hdc(), 0, 0, nullptr), 1);

    // Set once; another format is refused.
    EXPECT_EQ(plat::GetPixelFormat(s.hdc()), 0);
    EXPECT_EQ(plat::wglCreateContext(s.hdc()), 0);  // no format yet
    EXPECT_EQ(plat::SetPixelFormat(s.hdc(), 2, &want), 0);
    EXPECT_EQ(plat::SetPixelFormat(s.hdc(), 1, &want), 1);
    EXPECT_EQ(plat::SetPixelFormat(s.hdc(), 1, &want), 1);
    EXPECT_EQ(plat::GetPixelFormat(s.hdc()), 1);

    // A window that is gone has none and takes none.
    plat::HDC gone = s.hdc();
    s.destroy();
    EXPECT_EQ(plat::GetPixelFormat(gone), 0);
    EXPECT_EQ(plat::SetPixelFormat(gone, 1, &want), 0);
    EXPECT_EQ(plat::ChoosePixelFormat(gone, &want), 0);

    // So does another program's window.
    testsupport::XClient other;
    auto foreign = static_cast<plat::HDC>(other.create_window("other program", 0, 0, 20, 20, true));
    EXPECT_EQ(plat::ChoosePixelFormat(foreign, &want), 0);
    EXPECT_EQ(plat::SetPixelFormat(foreign, 1, &want), 0);
    EXPECT_EQ(plat::wglCreateContext(foreign), 0);
}

TEST_F(GlTest, ContextRendersAndSwapsAreCounted) {
    Surface s;
    testsupport::XClient x;
    plat::PIXELFORMATDESCRIPTOR want = viewer_descriptor();
    ASSERT_EQ(plat::SetPixelFormat(s.hdc(), plat::ChoosePixelFormat(s.hdc(), &want), &want), 1);
    plat::HGLRC context = plat::wglCreateContext(s.hdc());
    ASSERT_NE(context, 0);
    ASSERT_EQ(plat::wglMakeCurrent(s.hdc(), context), 1);

    // A compatibility context: display lists and immediate mode work.
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    glColor3f(1, 1, 0);
    glVertex2f(-1, -1);
    glVertex2f(0, -1);
    glVertex2f(0, 0);
    glVertex2f(-1, 0);
    glEnd();
    glEndList();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    long before = plat::frames_presented();
    glViewport(0, 0, s.width, s.height);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glCallList(list);  // yellow in the bottom-left quarter
    EXPECT_EQ(plat::SwapBuffers(s.hdc()), 1);
    EXPECT_EQ(plat::frames_presented(), before + 1);
    EXPECT_TRUE(screen_shows(x, s.x + s.width * 3 / 4, s.y + s.height / 4, {0, 255, 0}));
    EXPECT_TRUE(screen_shows(x, s.x + s.width / 4, s.y + s.height * 3 / 4, {255, 255, 0}));

    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(plat::SwapBuffers(s.hdc()), 1);
    EXPECT_EQ(plat::frames_presented(), before + 2);
    EXPECT_TRUE(screen_shows(x, s.x + s.width / 2, s.y + s.height / 2, {0, 0, 255}));

    // Contexts and windows that do not exist.
    EXPECT_EQ(plat::wglMakeCurrent(s.hdc(), 12345), 0);
    EXPECT_EQ(plat::SwapBuffers(0), 0);
    EXPECT_EQ(plat::wglMakeCurrent(0, 0), 1);
    plat::HDC gone = s.hdc();
    s.destroy();
    EXPECT_EQ(plat::SwapBuffers(gone), 0);
    EXPECT_EQ(plat::wglMakeCurrent(gone, context), 0);
    EXPECT_EQ(plat::frames_presented(), before + 2);
}

TEST_F(GlTest, TextureSizeSeam) {
    Surface s;
    plat::PIXELFORMATDESCRIPTOR want = viewer_descriptor();
    ASSERT_EQ(plat::SetPixelFormat(s.hdc(), 1, &want), 1);
    plat::HGLRC context = plat::wglCreateContext(s.hdc());
    ASSERT_EQ(plat::wglMakeCurrent(s.hdc(), context), 1);

    // The environment sets the override at start, once (on the first run
    // of this test in the process).
    static bool first_run = true;
    GLint reported = 0;
    if (first_run) {
        first_run = false;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &reported);
        EXPECT_EQ(reported, 512);
        setenv("ZELVARO_TEST_MAX_TEXTURE_SIZE", "256", 1);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &reported);
        EXPECT_EQ(reported, 512);
        unsetenv("ZELVARO_TEST_MAX_TEXTURE_SIZE");
    }

    plat::set_max_texture_size_override(0);
    GLint real = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &real);
    ASSERT_GE(real, 2048);

    // Uploads a square of the given size; tells the width the texture got.
    std::vector<GLubyte> pixels(2048u * 2048u * 3u, 0x80);
    auto upload = [&](int size, GLenum* error) {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, size, size, 0, 0x80E0 /* GL_BGR_EXT */, GL_UNSIGNED_BYTE,
                     pixels.data());
        *error = glGetError();
        GLint width = -1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glDeleteTextures(1, &tex);
        return width;
    };

    GLenum error = 0;
    plat::set_max_texture_size_override(1024);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &reported);
    EXPECT_EQ(reported, 1024);
    EXPECT_EQ(upload(2048, &error), 0);  // refused: the texture stays incomplete
    EXPECT_EQ(error, static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(upload(1024, &error), 1024);
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));

    // Other queries pass through untouched.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], s.width);

    // Without a current context nothing is reported, as with the driver.
    plat::wglMakeCurrent(0, 0);
    GLint none = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &none);
    EXPECT_EQ(none, 0);
    plat::wglMakeCurrent(s.hdc(), context);

    plat::set_max_texture_size_override(0);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &reported);
    EXPECT_EQ(reported, real);
    EXPECT_EQ(upload(2048, &error), 2048);
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTest, PaletteCallsOnATrueColourDisplay) {
    Surface s;
    plat::LOGPALETTE lp;
    lp.palVersion = 0x300;
    lp.palNumEntries = 256;
    plat::HPALETTE pal = plat::CreatePalette(&lp);
    ASSERT_NE(pal, 0);
    plat::HPALETTE previous = plat::SelectPalette(s.hdc(), pal, 0);
    EXPECT_NE(previous, 0);
    EXPECT_EQ(plat::RealizePalette(s.hdc()), 256u);
    EXPECT_EQ(plat::SelectPalette(s.hdc(), previous, 0), pal);
    lp.palNumEntries = 0;
    EXPECT_EQ(plat::CreatePalette(&lp), 0);
    EXPECT_EQ(plat::CreatePalette(nullptr), 0);
}

}  // namespace
