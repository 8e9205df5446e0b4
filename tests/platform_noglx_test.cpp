// Pixel formats on an X server without GLX: nothing to choose, and nothing
// that needs one works, without a crash. Its own main, since the display is
// opened once per process and the shared test server has GLX.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

// The toolkit's headers come before Xlib's, which defines None as a macro.
#include "platform/app.h"
#include "platform/forms.h"
#include "platform/gdi.h"

#include "platform/detail/x11.h"
#include "tests/support/xvfb.h"

namespace {

struct DrawingForm : plat::Form {
    plat::PictureBox box{*this};
    DrawingForm() {
        Caption = "no glx";
        BorderStyle = 0;
        ScaleMode(plat::ScalePixels);
        box.BorderStyle(0);
        box.Move(0, 0, 64, 48);
    }
};

TEST(NoGlx, NoPixelFormatAndNoContext) {
    ASSERT_TRUE(plat::started());
    EXPECT_EQ(plat::detail::glx_visual(), nullptr);

    DrawingForm form;
    plat::Load(form);
    plat::HDC hdc = form.box.hDC();
    ASSERT_NE(hdc, 0);

    plat::PIXELFORMATDESCRIPTOR pfd;
    pfd.nSize = 40;
    pfd.nVersion = 1;
    pfd.dwFlags = plat::PFD_DRAW_TO_WINDOW | plat::PFD_SUPPORT_OPENGL | plat::PFD_DOUBLEBUFFER;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 24;
    EXPECT_EQ(plat::ChoosePixelFormat(hdc, &pfd), 0);
    plat::PIXELFORMATDESCRIPTOR d;
    EXPECT_EQ(plat::DescribePixelFormat(hdc, 1, sizeof d, &d), 0);
    EXPECT_EQ(plat::SetPixelFormat(hdc, 1, &pfd), 0);
    EXPECT_EQ(plat::GetPixelFormat(hdc), 0);
    EXPECT_EQ(plat::wglCreateContext(hdc), 0);
    EXPECT_EQ(plat::wglMakeCurrent(hdc, 0), 1);  // releasing nothing is fine
    long frames = plat::frames_presented();
    EXPECT_EQ(plat::SwapBuffers(hdc), 0);
    EXPECT_EQ(plat::frames_presented(), frames);
    plat::Unload(form);
}

// Outlives whatever the layer does with the display at exit.
std::unique_ptr<testsupport::Xvfb> g_server;

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::XvfbOptions options;
    options.glx = false;
    g_server = std::make_unique<testsupport::Xvfb>(options);
    setenv("DISPLAY", g_server->display().c_str(), 1);
    char name[] = "platform_noglx_test";
    char* args[] = {name, nullptr};
    plat::startup(1, args);
    return RUN_ALL_TESTS();
}
