// What the toolkit draws and where: stacking, border, picture, labels,
// geometry of forms, and the hidden cursor.
// gtest and our headers come before Xlib, which defines None as a macro.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/app.h"
#include "platform/forms.h"
#include "platform/user32.h"
#include "tests/platform_core_support.h"
#include "tests/support/xclient.h"

#include <X11/extensions/Xfixes.h>
#include <jpeglib.h>

using namespace plat;
using coretest::pump_until;

namespace {

// A solid-colour JPEG made here, so that the test needs no stored picture.
std::vector<std::uint8_t> solid_jpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[x * 3] = r;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = b;
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

bool near(testsupport::Rgb p, int r, int g, int b) {
    return std::abs(p.r - r) <= 8 && std::abs(p.g - g) <= 8 && std::abs(p.b - b) <= 8;
}

class Drawing : public ::testing::Test {
protected:
    void SetUp() override { coretest::ensure_started(); }
    testsupport::XClient xc;
};

// Form at (0,0), 300 x 200 pixels, white. Boxes in pixels:
//   Top    (20,20) 100x60 red, no border     -- stored first: on top
//   Under  (60,40) 100x60 green, single border
//   Pic    (200,20) 60x40 grey, single border, a 100x100 blue picture
// Labels: one on the form at (20,150), one on the form under Top.
struct PaintForm : Form {
    PictureBox Top{*this}, Under{*this}, Pic{*this};
    Label Text{*this}, Covered{*this};
    std::vector<std::uint8_t> jpeg = solid_jpeg(100, 100, 0, 0, 255);
    PaintForm() {
        Caption = "paint form";
        BorderStyle = 0;
        ScaleMode(ScalePixels);
        BackColor(RGB(255, 255, 255));
        Move(0, 0, 300 * plat::Screen.TwipsPerPixelX(), 200 * plat::Screen.TwipsPerPixelY());
        Top.Move(20, 20, 100, 60);
        Top.BorderStyle(0);
        Top.BackColor(RGB(255, 0, 0));
        Under.Move(60, 40, 100, 60);
        Under.BackColor(RGB(0, 255, 0));
        Pic.Move(200, 20, 60, 40);
        Pic.BackColor(RGB(128, 128, 128));
        Pic.Picture(plat::Picture::FromJpeg(jpeg.data(), jpeg.size()));
        for (Label* l : {&Text, &Covered}) {
            l->Caption = "MMMMMMMM";
            l->BackStyle = 0;
            l->AutoSize = true;
            l->LabelFont = plat::Font{"Times New Roman", 14.0f, true, false, 0};
        }
        Text.Left = 20;
        Text.Top = 150;
        Covered.Left = 25;
        Covered.Top = 25;
    }
};

TEST_F(Drawing, BoxesBordersPicturesAndLabels) {
    PaintForm f;
    f.Show();
    ASSERT_TRUE(pump_until([&] { return near(xc.pixel(200 + 30, 20 + 20), 0, 0, 255); }));

    EXPECT_TRUE(near(xc.pixel(70, 50), 255, 0, 0)) << "the first stored box is on top";
    EXPECT_TRUE(near(xc.pixel(140, 90), 0, 255, 0));
    EXPECT_TRUE(near(xc.pixel(5, 5), 255, 255, 255));
    // The sunken border: darker outside edges at the top-left, light at the bottom-right.
    EXPECT_TRUE(near(xc.pixel(200, 30), 128, 128, 128));
    EXPECT_TRUE(near(xc.pixel(201, 30), 64, 64, 64));
    EXPECT_TRUE(near(xc.pixel(259, 30), 255, 255, 255));
    // The picture starts inside the border and is cut at the box's edges.
    EXPECT_TRUE(near(xc.pixel(202, 22), 0, 0, 255));
    EXPECT_TRUE(near(xc.pixel(257, 57), 0, 0, 255));
    EXPECT_TRUE(near(xc.pixel(262, 40), 255, 255, 255));
    // Client size excludes the border.
    EXPECT_FLOAT_EQ(f.Pic.ScaleWidth(), 56 * plat::Screen.TwipsPerPixelX());
    EXPECT_FLOAT_EQ(f.Top.ScaleWidth(), 100 * plat::Screen.TwipsPerPixelX());

    // The label on the form shows dark text; AutoSize gave it its text's size.
    int dark = 0;
    for (int y = 150; y < 150 + static_cast<int>(f.Text.Height); ++y)
        for (int x = 20; x < 20 + static_cast<int>(f.Text.Width); x += 2) dark += xc.pixel(x, y).r < 80;
    EXPECT_GT(dark, 20);
    EXPECT_GT(f.Text.Width, 60);
    // The one under a picture box is hidden by it.
    for (int y = 26; y < 45; ++y)
        for (int x = 26; x < 110; x += 3) ASSERT_TRUE(near(xc.pixel(x, y), 255, 0, 0)) << x << "," << y;
}

TEST_F(Drawing, FormGeometryFollowsStateAndPlacement) {
    const int sw = DisplayWidth(xc.dpy(), 0), sh = DisplayHeight(xc.dpy(), 0);
    const float tx = plat::Screen.TwipsPerPixelX(), ty = plat::Screen.TwipsPerPixelY();
    EXPECT_FLOAT_EQ(tx, 15.0f);  // the test server runs at 96 dots per inch
    EXPECT_FLOAT_EQ(plat::Screen.Width(), static_cast<float>(sw) * tx);
    EXPECT_FLOAT_EQ(plat::Screen.Height(), static_cast<float>(sh) * ty);

    struct Case {
        int window_state, startup_position;
        int x, y, w, h;  // expected pixels after the first show
    };
    const Case cases[] = {{2, 0, 0, 0, sw, sh},
                          {0, 2, (sw - 320) / 2, (sh - 240) / 2, 320, 240},
                          {0, 0, 33, 44, 320, 240}};
    for (const Case& c : cases) {
        Form f;
        f.Caption = "geometry";
        f.BorderStyle = 0;
        f.WindowState = c.window_state;
        f.StartUpPosition = c.startup_position;
        f.ScaleMode(ScalePixels);
        f.Move(33 * tx, 44 * ty, 320 * tx, 240 * ty);
        f.Show();
        XWindowAttributes a{};
        XGetWindowAttributes(xc.dpy(), static_cast<Window>(f.hWnd()), &a);
        EXPECT_EQ(a.x, c.x);
        EXPECT_EQ(a.y, c.y);
        EXPECT_EQ(a.width, c.w);
        EXPECT_EQ(a.height, c.h);
        EXPECT_FLOAT_EQ(f.ScaleWidth(), static_cast<float>(c.w));
        EXPECT_FLOAT_EQ(f.ScaleHeight(), static_cast<float>(c.h));
        EXPECT_FLOAT_EQ(f.Width(), static_cast<float>(c.w) * tx);
        EXPECT_FLOAT_EQ(f.Left(), static_cast<float>(c.x) * tx);
    }
}

TEST_F(Drawing, SizeChangesFromOutsideRaiseOneResizeEach) {
    struct Sized : Form {
        int resizes = 0;
        void Form_Resize() override { ++resizes; }
    } f;
    f.BorderStyle = 0;
    f.ScaleMode(ScalePixels);
    f.Show();
    f.resizes = 0;
    XResizeWindow(xc.dpy(), static_cast<Window>(f.hWnd()), 200, 100);
    xc.sync();
    ASSERT_TRUE(pump_until([&] { return f.resizes == 1; }));
    plat::run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(f.resizes, 1);
    EXPECT_FLOAT_EQ(f.ScaleWidth(), 200);
    EXPECT_FLOAT_EQ(f.ScaleHeight(), 100);
    // Zero height is a size of its own, though the window keeps one pixel.
    f.Height(0);
    EXPECT_EQ(f.resizes, 2);
    EXPECT_FLOAT_EQ(f.ScaleHeight(), 0);
    plat::run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(f.resizes, 2);
}

// The cursor image the server shows at the pointer: 1 x 1 and clear when hidden.
bool cursor_hidden(Display* d) {
    XFixesCursorImage* img = XFixesGetCursorImage(d);
    if (!img) return false;
    bool hidden = img->width == 1 && img->height == 1 && (img->pixels[0] >> 24) == 0;
    XFree(img);
    return hidden;
}

TEST_F(Drawing, HiddenCursorOverOurWindowsOnly) {
    struct CursorForm : Form {
        PictureBox Plain{*this}, Blank{*this};
        CursorForm() {
            BorderStyle = 0;
            ScaleMode(ScalePixels);
            Move(0, 0, 400 * plat::Screen.TwipsPerPixelX(), 300 * plat::Screen.TwipsPerPixelY());
            Plain.Move(0, 0, 200, 300);
            Blank.Move(200, 0, 200, 300);
            Blank.MousePointer(99);
        }
    } f;
    f.Show();
    const int start = cursor_display_count();
    auto hidden_at = [&](int x, int y) {
        xc.move_pointer(x, y);
        plat::run_for(std::chrono::milliseconds(30));
        return cursor_hidden(xc.dpy());
    };
    EXPECT_FALSE(hidden_at(100, 100));
    EXPECT_TRUE(hidden_at(300, 100)) << "MousePointer 99 without a pointer picture";
    ShowCursor(0);
    EXPECT_TRUE(hidden_at(100, 100));
    EXPECT_FALSE(hidden_at(700, 500)) << "other windows keep their cursor";
    ShowCursor(1);
    EXPECT_FALSE(hidden_at(100, 100));
    EXPECT_EQ(cursor_display_count(), start);
}

}  // namespace
