// Pixel formats on an X server without GLX: nothing to choose, and nothing
// that needs one works, without a crash. Its own main, since the display is
// opened once per process and the shared test server has GLX.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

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

}  // namespace

extern "C" void __lsan_do_leak_check() __attribute__((weak));

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::XvfbOptions options;
    options.glx = false;
    testsupport::start_shared_xvfb(options);
    char name[] = "platform_noglx_test";
    char* args[] = {name, nullptr};
    plat::startup(1, args);
    const int rc = RUN_ALL_TESTS();
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    // Leave before the server stops: the layer ends quietly when its display
    // goes away, which must not turn a failed run into a clean exit.
    std::fflush(nullptr);
    testsupport::stop_shared_xvfb();
    _exit(rc);
}
