// The viewer's main road, run in the test process: start, sphere, view,
// texture and notices.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/app.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/picture.h"
#include "platform/user32.h"
#include "resources/resources.h"
#include "tests/gl_recorder.h"
#include "tests/support/xclient.h"
#include "tests/viewer_harness.h"
#include "viewer/Form1.h"

namespace fs = std::filesystem;
using namespace viewertest;

namespace {

class ViewerMain : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_viewer(); }
    void SetUp() override { reset_view(); }
};

GLint bound_texture_width() {
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

fs::path temp_folder() { return plat::host_path("C:\\dransel"); }

}  // namespace

TEST_F(ViewerMain, StartsFullScreenWithItsStartValues) {
    EXPECT_EQ(Form1.eye_z, 18.0f);
    EXPECT_EQ(Form1.view_scale, 0.6f);
    EXPECT_TRUE(Form1.Visible());
    EXPECT_EQ(Form1.ScaleWidth(), 1024.0f);
    EXPECT_EQ(Form1.ScaleHeight(), 768.0f);
    EXPECT_EQ(Form1.Picture1.Width(), 1024.0f);
    EXPECT_EQ(Form1.Picture1.Height(), 768.0f);
    // Hidden once at load.
    EXPECT_EQ(plat::cursor_display_count(), -1);
    // The set-up made a texture of the large photo (Mesa allows 2048).
    ASSERT_EQ(Form1.texture_ids.size(), 2u);
    EXPECT_NE(Form1.texture_ids[0], 0);
    EXPECT_EQ(Form1.texture_ids[1], 0);
    EXPECT_EQ(bound_texture_width(), 2048);
    EXPECT_GE(plat::frames_presented(), 2);
    EXPECT_FALSE(fs::exists(temp_folder()));
}

TEST_F(ViewerMain, SphereIsThirtyTwoStripsOfSixtyFiveColumns) {
    glrec::start();
    Form1.Picture1_Paint();
    const glrec::Recording rec = glrec::stop();

    ASSERT_EQ(rec.lists_started, std::vector<GLuint>{1});
    EXPECT_EQ(rec.list_modes, std::vector<GLenum>{GL_COMPILE_AND_EXECUTE});
    EXPECT_EQ(rec.lists_ended, 1);
    EXPECT_EQ(rec.clears, std::vector<GLbitfield>{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
    EXPECT_EQ(rec.calls_outside_strips, 0);
    ASSERT_EQ(rec.strips.size(), 32u);

    for (int i = 0; i < 32; ++i) {
        const auto& strip = rec.strips[i];
        SCOPED_TRACE("band " + std::to_string(i));
        EXPECT_EQ(strip.mode, static_cast<GLenum>(GL_QUAD_STRIP));
        EXPECT_EQ(strip.colours, 1);
        EXPECT_EQ(strip.r + strip.g + strip.b, 3.0f);
        ASSERT_EQ(strip.vertices.size(), 130u);
        // Upper vertex first, s = 0, t = (i + 1) / 32.
        EXPECT_EQ(strip.vertices[0].s, 0.0f);
        EXPECT_FLOAT_EQ(strip.vertices[0].t, (i + 1) / 32.0f);
        EXPECT_FLOAT_EQ(strip.vertices[1].t, i / 32.0f);
        for (int j = 0; j <= 64; ++j) {
            const auto& upper = strip.vertices[2 * j];
            const auto& lower = strip.vertices[2 * j + 1];
            EXPECT_FLOAT_EQ(upper.s, j / 64.0f);
            EXPECT_EQ(upper.s, lower.s);
            const double radius = std::sqrt(double(upper.x) * upper.x + double(upper.y) * upper.y +
                                            double(upper.z) * upper.z);
            EXPECT_NEAR(radius, 8000.0, 0.01);
        }
        // The seam: column 64 lies on column 0 while s goes from 0 to 1.
        const auto& first = strip.vertices[0];
        const auto& last = strip.vertices[128];
        EXPECT_NEAR(first.x, last.x, 1e-3);
        EXPECT_NEAR(first.y, last.y, 1e-3);
        EXPECT_NEAR(first.z, last.z, 1e-3);
        EXPECT_EQ(last.s, 1.0f);
        // Winding: upper j, lower j, lower j+1, upper j+1 runs counter-clockwise
        // seen from inside, so the face normal points to the centre.
        if (i > 0 && i < 31) {
            for (int j = 0; j < 64; j += 8) {
                const auto& a = strip.vertices[2 * j];
                const auto& b = strip.vertices[2 * j + 1];
                const auto& c = strip.vertices[2 * j + 3];
                const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
                const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
                const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
                EXPECT_LT(nx * a.x + ny * a.y + nz * a.z, 0.0) << "column " << j;
            }
        }
    }
    // The poles: the lower edge of band 0 and the upper edge of band 31.
    for (int j = 0; j <= 64; ++j) {
        const auto& south = rec.strips[0].vertices[2 * j + 1];
        const auto& north = rec.strips[31].vertices[2 * j];
        EXPECT_NEAR(south.x, 0, 1e-6);
        EXPECT_EQ(south.y, -8000.0f);
        EXPECT_NEAR(south.z, 0, 1e-6);
        EXPECT_NEAR(north.x, 0, 1e-6);
        EXPECT_EQ(north.y, 8000.0f);
        EXPECT_NEAR(north.z, 0, 1e-6);
        EXPECT_EQ(south.t, 0.0f);
        EXPECT_EQ(north.t, 1.0f);
    }
    // Longitude 0 along +x, 90 degrees along +z.
    EXPECT_NEAR(rec.strips[16].vertices[1].x, 8000, 1e-2);
    EXPECT_NEAR(rec.strips[16].vertices[2 * 16 + 1].z, 8000, 1e-2);
}

TEST_F(ViewerMain, RedrawSequencesPresentTheirFrames) {
    EXPECT_EQ(frames_during([] { Form1.full_redraw(); }), 2);
    EXPECT_EQ(frames_during([] { Form1.light_redraw(); }), 1);
    EXPECT_EQ(frames_during([] { Form1.otoc(); }), 1);
    EXPECT_EQ(frames_during([] { Form1.Pohled(); }), 0);

    // A replay draws the recorded list under a new matrix, recording nothing.
    Form1.view_scale = 0.5f;
    glrec::start();
    const long frames = frames_during([] { Form1.replay_view(); });
    const auto rec = glrec::stop();
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(rec.lists_started.empty());
    EXPECT_TRUE(rec.strips.empty());
    EXPECT_EQ(rec.lists_called, std::vector<GLuint>{1});
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 0.5f);
}

TEST_F(ViewerMain, ZeroHeightSurfaceNeverDividesByZero) {
    // The form's client area loses its height: the resize hands the drawing
    // surface a height of 0 and redraws at that height.
    resize_viewer(1024, 0);
    EXPECT_EQ(Form1.ScaleHeight(), 0.0f);
    EXPECT_EQ(Form1.Picture1.Height(), 0.0f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1024);
    EXPECT_EQ(viewport[3], 0);
    // Further redraws at that height go on as well.
    EXPECT_EQ(frames_during([] { Form1.full_redraw(); }), 2);
    GLdouble p[16];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    for (double v : p) EXPECT_TRUE(std::isfinite(v));
    // The next resize sets the true aspect.
    resize_viewer(800, 600);
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    EXPECT_NEAR(p[5] / p[0], 800.0 / 600.0, 1e-9);
    resize_viewer(1024, 768);
}

TEST_F(ViewerMain, NoticesStandCentredOnEveryClientSize) {
    const struct {
        int width, height;
        float left, top;
    } cases[] = {
        {1024, 768, 207, 344}, {800, 600, 95, 260}, {1280, 1024, 335, 472}, {1365, 768, 377.5f, 344},
    };
    for (const auto& c : cases) {
        resize_viewer(c.width, c.height);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(Form1.Picture1.Width(), float(c.width));
        EXPECT_EQ(Form1.Picture1.Height(), float(c.height));
        for (auto* notice : {&Form1.Foto_Orta_Mesaj, &Form1.Foto_Dusuk_Mesaj}) {
            EXPECT_EQ(notice->Left(), c.left);
            EXPECT_EQ(notice->Top(), c.top);
            EXPECT_EQ(notice->Width(), 610.0f);
            EXPECT_EQ(notice->Height(), 80.0f);
        }
    }
    resize_viewer(1024, 768);
}

TEST_F(ViewerMain, LargestTextureSizeChoosesPhotoAndNotice) {
    const struct {
        int max_size;
        GLint texture_width;  // 0: the upload failed, the sphere is white
        bool low_notice;
    } cases[] = {
        {1024, 1024, true}, {2048, 2048, false}, {4096, 2048, false},
        {8192, 2048, false}, {512, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("largest texture " + std::to_string(c.max_size));
        Form1.Foto_Orta_Mesaj.Visible(false);
        Form1.Foto_Dusuk_Mesaj.Visible(false);
        plat::set_max_texture_size_override(c.max_size);
        EXPECT_TRUE(Form1.LoadGLTextures());
        EXPECT_EQ(bound_texture_width(), c.texture_width);
        EXPECT_EQ(Form1.Foto_Dusuk_Mesaj.Visible(), c.low_notice);
        EXPECT_EQ(Form1.Foto_Orta_Mesaj.Visible(), !c.low_notice);
        EXPECT_FALSE(fs::exists(temp_folder()));
    }
    plat::set_max_texture_size_override(0);
    Form1.LoadGLTextures();
    EXPECT_EQ(bound_texture_width(), 2048);
}

TEST_F(ViewerMain, TemporaryFileFromAnEarlierRunIsReplacedAndRemoved) {
    fs::create_directories(temp_folder());
    std::ofstream(temp_folder() / "velmoran.com") << "left over, not a bitmap";
    EXPECT_TRUE(Form1.LoadGLTextures());
    EXPECT_EQ(bound_texture_width(), 2048);
    EXPECT_FALSE(fs::exists(temp_folder()));
}

TEST_F(ViewerMain, FolderWithOtherFilesStays) {
    fs::create_directories(temp_folder());
    std::ofstream(temp_folder() / "keep.txt") << "mine";
    EXPECT_TRUE(Form1.LoadGLTextures());
    EXPECT_EQ(bound_texture_width(), 2048);
    EXPECT_TRUE(fs::exists(temp_folder() / "keep.txt"));
    EXPECT_FALSE(fs::exists(temp_folder() / "velmoran.com"));
    fs::remove_all(temp_folder());
}

TEST_F(ViewerMain, UnwritableFolderGivesUntexturedSphereAndNotice) {
    // A file where the folder should be: nothing can be written there.
    std::ofstream(temp_folder()) << "in the way";
    Form1.Foto_Orta_Mesaj.Visible(false);
    EXPECT_TRUE(Form1.LoadGLTextures());
    EXPECT_EQ(bound_texture_width(), 0);
    EXPECT_TRUE(Form1.Foto_Orta_Mesaj.Visible());
    fs::remove(temp_folder());
    Form1.LoadGLTextures();
    EXPECT_EQ(bound_texture_width(), 2048);
}

TEST_F(ViewerMain, BitmapWithPaddedRowsIsRefused) {
    // 610 pixels of 3 bytes need padding: such rows cannot go to OpenGL as read.
    const plat::Picture stored = Form1.Foto_Buyuk.Picture();
    const auto odd = res::notice_medium();
    Form1.Foto_Buyuk.Picture(plat::Picture::FromJpeg(odd.data, odd.size));
    EXPECT_TRUE(Form1.LoadGLTextures());
    EXPECT_EQ(bound_texture_width(), 0);
    Form1.Foto_Buyuk.Picture(stored);
    Form1.LoadGLTextures();
    EXPECT_EQ(bound_texture_width(), 2048);
}

TEST_F(ViewerMain, ScreenCentreShowsTheTexelAtThreeQuartersAcrossOnTheHorizon) {
    Form1.Foto_Orta_Mesaj.Visible(false);
    Form1.Foto_Dusuk_Mesaj.Visible(false);
    Form1.Picture2.Visible(false);
    pump(50);
    reset_view();
    Form1.full_redraw();
    pump(50);

    const auto blob = res::panorama_2048();
    const plat::Image photo = plat::Picture::FromJpeg(blob.data, blob.size).decode();
    // s = 0.75, t = 0.5: column 1536, and the middle row (t counts from the bottom).
    double expected[3] = {0, 0, 0};
    int n = 0;
    for (int y = 1022; y < 1026; ++y)
        for (int x = 1534; x < 1538; ++x, ++n)
            for (int ch = 0; ch < 3; ++ch)
                expected[ch] += photo.pixels[(static_cast<size_t>(y) * photo.width + x) * 3 + ch];
    testsupport::XClient x;
    double seen[3] = {0, 0, 0};
    int m = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx, ++m) {
            const auto p = x.pixel(512 + dx, 384 + dy);
            seen[0] += p.r;
            seen[1] += p.g;
            seen[2] += p.b;
        }
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(seen[ch] / m, expected[ch] / n, 24.0) << "channel " << ch;
}

TEST_F(ViewerMain, InstallCopyTakesTheExeBesideTheProgram) {
    // The program file has no ".exe" here, so the copy fails and its failure
    // reaches the caller; nothing is left in the system folder.
    EXPECT_THROW(Form1.ekran_koruyucu_yap(), plat::Failure);
    const fs::path system_folder = plat::host_path("C:\\Windows\\System32");
    EXPECT_TRUE(fs::is_directory(system_folder));
    EXPECT_TRUE(fs::is_empty(system_folder));

    // With one beside it, that file goes to the system folder as a ".scr".
    const fs::path exe = fs::read_symlink("/proc/self/exe").string() + ".exe";
    const fs::path scr = system_folder / (plat::App.EXEName() + ".scr");
    std::ofstream(exe, std::ios::binary) << "program bytes";
    EXPECT_NO_THROW(Form1.ekran_koruyucu_yap());
    std::ifstream copied(scr, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "program bytes");
    fs::remove(exe);
    fs::remove(scr);
}
