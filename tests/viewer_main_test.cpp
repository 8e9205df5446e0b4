// The viewer's main road, run in the test process: start, sphere, view,
// texture and notices.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/seams/seams.h"
#include "platform/picture.h"
#include "platform/user32.h"
#include "resources/resources.h"
#include "tests/gl_recorder.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/xclient.h"
#include "tests/support/xvfb.h"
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

// A bitmap file the saver did not write: headers with these sizes (pixels
// right behind them, one plane), then pixel bytes.
void write_bitmap(const fs::path& path, std::int32_t width, std::int32_t height, std::uint16_t bits,
                  std::size_t pixel_bytes) {
    std::uint8_t header[54] = {'B', 'M'};
    auto put = [&](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out << std::string(pixel_bytes, '\x80');
}

// While this lives another picture stands in for the large photo (with an
// empty one the save fails).
class LargePhotoReplaced {
public:
    explicit LargePhotoReplaced(const plat::Picture& with) : stored_(Form1.Foto_Buyuk.Picture()) {
        Form1.Foto_Buyuk.Picture(with);
    }
    ~LargePhotoReplaced() { Form1.Foto_Buyuk.Picture(stored_); }
    LargePhotoReplaced(const LargePhotoReplaced&) = delete;
    LargePhotoReplaced& operator=(const LargePhotoReplaced&) = delete;

private:
    plat::Picture stored_;
};

}  // namespace

TEST_F(ViewerMain, StartsFullScreenWithItsStartValues) {
    EXPECT_EQ(Form1.eye_z, 18.0f);
    const ViewState& loaded = state_after_load();
    EXPECT_EQ(loaded.fov, 100);
    EXPECT_EQ(loaded.scale, 0.6f);
    EXPECT_EQ(loaded.rot_x, 0.0f);
    EXPECT_EQ(loaded.rot_y, 0.0f);
    EXPECT_EQ(loaded.rot_z, 0.0f);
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

// The fixed drawing state the set-up leaves for every later frame; the
// states it does not set keep OpenGL's first values.
TEST_F(ViewerMain, SetUpLeavesItsDrawingState) {
    auto floats = [](GLenum what, int n) {
        GLfloat v[4] = {};
        glGetFloatv(what, v);
        return std::vector<double>(v, v + n);
    };
    auto enabled = [](std::initializer_list<GLenum> caps) {
        std::vector<double> v;
        for (GLenum cap : caps) v.push_back(glIsEnabled(cap));
        return v;
    };
    std::map<std::string, std::vector<double>> seen, expected;
    seen["clear colour"] = floats(GL_COLOR_CLEAR_VALUE, 4);
    expected["clear colour"] = {0, 0, 0, 1};
    seen["clear depth"] = floats(GL_DEPTH_CLEAR_VALUE, 1);
    expected["clear depth"] = {1};
    seen["shade model"] = floats(GL_SHADE_MODEL, 1);
    expected["shade model"] = {GL_FLAT};
    seen["depth test, 2D texturing"] = enabled({GL_DEPTH_TEST, GL_TEXTURE_2D});
    expected["depth test, 2D texturing"] = {1, 1};
    seen["depth function"] = floats(GL_DEPTH_FUNC, 1);
    expected["depth function"] = {GL_LESS};
    seen["depth range"] = floats(GL_DEPTH_RANGE, 2);
    expected["depth range"] = {0, 1};
    seen["culling, lighting, blending"] = enabled({GL_CULL_FACE, GL_LIGHTING, GL_BLEND});
    expected["culling, lighting, blending"] = {0, 0, 0};
    EXPECT_EQ(seen, expected);
}

// The texture holds the photo exactly as stored (blue-green-red rows, bottom
// row first) and is sampled linearly, repeated and modulated.
TEST_F(ViewerMain, TextureIsThePhotoUnderItsParameters) {
    auto texture = [](GLenum what) {
        GLint v = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
        return v;
    };
    GLint bound = 0, env_mode = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env_mode);
    std::map<std::string, GLint> seen = {
        {"bound", bound},
        {"magnifying filter", texture(GL_TEXTURE_MAG_FILTER)},
        {"minifying filter", texture(GL_TEXTURE_MIN_FILTER)},
        {"wrap s", texture(GL_TEXTURE_WRAP_S)},
        {"wrap t", texture(GL_TEXTURE_WRAP_T)},
        {"environment", env_mode},
    };
    const std::map<std::string, GLint> expected = {
        {"bound", Form1.texture_ids.at(0)},
        {"magnifying filter", GL_LINEAR},
        {"minifying filter", GL_LINEAR},
        {"wrap s", GL_REPEAT},
        {"wrap t", GL_REPEAT},
        {"environment", GL_MODULATE},
    };
    EXPECT_EQ(seen, expected);

    const auto blob = res::panorama_2048();
    const plat::Image photo = plat::Picture::FromJpeg(blob.data, blob.size).decode();
    ASSERT_EQ(bound_texture_width(), photo.width);
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    ASSERT_EQ(height, photo.height);
    const std::size_t row = static_cast<std::size_t>(photo.width) * 3;
    std::vector<std::uint8_t> texels(row * photo.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    int rows_differing = 0;
    for (int y = 0; y < photo.height; ++y)
        rows_differing += std::memcmp(&texels[row * y], &photo.pixels[row * (photo.height - 1 - y)], row) != 0;
    EXPECT_EQ(rows_differing, 0);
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
        EXPECT_EQ(strip.r, 1.0f);
        EXPECT_EQ(strip.g, 1.0f);
        EXPECT_EQ(strip.b, 1.0f);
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
    // After a change of the field of view the first frame still has the
    // former projection, the second the new one.
    std::array<GLdouble, 16> former{};
    glGetDoublev(GL_PROJECTION_MATRIX, former.data());
    Form1.view_fov = 60;
    glrec::start();
    const long fov_frames = frames_during([] { Form1.full_redraw(); });
    const auto fov_rec = glrec::stop();
    EXPECT_EQ(fov_frames, 2);
    ASSERT_EQ(fov_rec.clear_projections.size(), 2u);
    EXPECT_EQ(fov_rec.clear_projections[0], former);
    EXPECT_NEAR(former[5], 1 / std::tan(50 * M_PI / 180), 1e-6);
    EXPECT_NEAR(fov_rec.clear_projections[1][5], 1 / std::tan(30 * M_PI / 180), 1e-6);
    Form1.view_fov = 100;
    Form1.full_redraw();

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

namespace {
using Matrix = std::array<double, 16>;  // column-major, as OpenGL keeps it

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) m[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return m;
}

Matrix diagonal(double x, double y, double z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }

// A counter-clockwise turn about one axis (0: x, 1: y, 2: z).
Matrix turn(double degrees, int axis) {
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    Matrix m = diagonal(1, 1, 1);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    m[a * 4 + a] = c;
    m[b * 4 + b] = c;
    m[a * 4 + b] = s;
    m[b * 4 + a] = -s;
    return m;
}

Matrix read_matrix(GLenum which) {
    Matrix m{};
    glGetDoublev(which, m.data());
    return m;
}

void expect_matrix(const Matrix& got, const Matrix& want, const char* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0, std::abs(want[i]))) << what << " element " << i;
}
}  // namespace

// The model-view matrix turns and scales about the sphere's centre; the
// projection holds the perspective (near 1, far 100000) and the camera 18
// units out on +z, looking at the centre with +y up.
TEST_F(ViewerMain, MatricesFollowTheViewState) {
    const struct {
        int width, height, fov;
        float rot_x, rot_y, rot_z, scale;
    } cases[] = {
        {1024, 768, 100, 0, 0, 0, 0.6f},
        {1024, 768, 60, 30, -45, 0, kScaleMin},
        {1024, 768, 120, -20, 135, 15, kScaleMax},
        {800, 600, 87, 10, 20, 30, 1.5f},
    };
    for (const auto& c : cases) {
        if (Form1.ScaleWidth() != c.width || Form1.ScaleHeight() != c.height) resize_viewer(c.width, c.height);
        SCOPED_TRACE("field of view " + std::to_string(c.fov) + ", turns " + std::to_string(c.rot_x) + " " +
                     std::to_string(c.rot_y) + " " + std::to_string(c.rot_z) + ", scale " + std::to_string(c.scale));
        Form1.view_fov = c.fov;
        Form1.rot_x = c.rot_x;
        Form1.rot_y = c.rot_y;
        Form1.rot_z = c.rot_z;
        Form1.view_scale = c.scale;

        const Matrix view = multiply(multiply(multiply(turn(c.rot_x, 0), turn(c.rot_y, 1)), turn(c.rot_z, 2)),
                                     diagonal(c.scale, c.scale, c.scale));
        const double f = 1 / std::tan(c.fov * M_PI / 360), aspect = double(c.width) / c.height;
        const double near_plane = 1, far_plane = 100000;
        Matrix perspective = diagonal(f / aspect, f, (far_plane + near_plane) / (near_plane - far_plane));
        perspective[11] = -1;
        perspective[14] = 2 * far_plane * near_plane / (near_plane - far_plane);
        perspective[15] = 0;
        Matrix camera = diagonal(1, 1, 1);
        camera[14] = -18;
        const Matrix projection = multiply(perspective, camera);

        // Each sequence sets what it owns from scratch, whatever was there.
        const Matrix former_projection = diagonal(2, 3, 4), former_view = diagonal(5, 6, 7);
        for (const char* sequence : {"replay_view", "full_redraw", "light_redraw"}) {
            SCOPED_TRACE(sequence);
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixd(former_projection.data());
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixd(former_view.data());
            glViewport(0, 0, 1, 1);
            const std::string name = sequence;
            if (name == "replay_view") Form1.replay_view();
            if (name == "full_redraw") Form1.full_redraw();
            if (name == "light_redraw") Form1.light_redraw();
            expect_matrix(read_matrix(GL_MODELVIEW_MATRIX), view, "model-view");
            if (name == "replay_view") {
                expect_matrix(read_matrix(GL_PROJECTION_MATRIX), former_projection, "projection, untouched");
                continue;
            }
            expect_matrix(read_matrix(GL_PROJECTION_MATRIX), projection, "projection");
            GLint viewport[4];
            glGetIntegerv(GL_VIEWPORT, viewport);
            EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, c.width, c.height}));
        }
    }
    reset_view();
    resize_viewer(1024, 768);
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
        GLint texture_width;  // 0: the upload failed, the sphere is white, and that is told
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
        testsupport::StderrCapture err;
        EXPECT_TRUE(Form1.LoadGLTextures());
        EXPECT_EQ(err.text(), c.texture_width ? ""
                                              : "zelvaro: The panorama photo could not be loaded: OpenGL takes no "
                                                "2048 x 2048 texture (its largest is 512)\n");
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

    // A readable 4 x 4 bitmap left over, and a photo that cannot be saved:
    // the earlier file is deleted first, so it is never read.
    fs::create_directories(temp_folder());
    write_bitmap(temp_folder() / "velmoran.com", 4, 4, 24, 4 * 4 * 3);
    {
        LargePhotoReplaced unsaveable(plat::Picture{});
        EXPECT_TRUE(Form1.LoadGLTextures());
    }
    EXPECT_EQ(bound_texture_width(), 0);
    EXPECT_FALSE(fs::exists(temp_folder()));

    // Files an interrupted run of ours left behind go with the next run; one
    // whose writer still lives, and names that are not ours, stay.
    fs::create_directories(temp_folder());
    std::ofstream(temp_folder() / ".velmoran.com.partial-AbC123") << "cut short";
    EXPECT_TRUE(Form1.LoadGLTextures());
    EXPECT_EQ(bound_texture_width(), 2048);
    EXPECT_FALSE(fs::exists(temp_folder()));
    fs::create_directories(temp_folder());
    const fs::path live = temp_folder() / ".velmoran.com.partial-Live01";
    std::ofstream(live) << "being written";
    std::ofstream(temp_folder() / "velmoran.com.AbC123") << "not ours";
    const int writer = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    EXPECT_TRUE(Form1.LoadGLTextures());
    EXPECT_EQ(bound_texture_width(), 2048);
    close(writer);
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(temp_folder() / "velmoran.com.AbC123"));
    EXPECT_FALSE(fs::exists(temp_folder() / "velmoran.com"));
    fs::remove_all(temp_folder());
}

TEST_F(ViewerMain, LinksInPlaceOfTheTemporaryFileOrFolderAreNeverFollowed) {
    // Outside the drive: a folder holding a file of the bitmap's name.
    const fs::path outside = testsupport::make_temp_dir("outside");
    std::ofstream(outside / "velmoran.com") << "not ours";
    auto outside_entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    // A link left at the file's path is deleted like a file left there (the
    // link itself, never its target); a folder link stays, and so does the
    // white sphere.
    const struct {
        const char* what;
        fs::path link;
        fs::path target;
        GLint texture_width;
    } cases[] = {
        {"a folder link", temp_folder(), outside, 0},
        {"a dangling file link", temp_folder() / "velmoran.com", outside / "made.bmp", 2048},
        {"a file link", temp_folder() / "velmoran.com", outside / "velmoran.com", 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.link.parent_path());
        fs::create_symlink(c.target, c.link);
        Form1.Foto_Orta_Mesaj.Visible(false);
        EXPECT_TRUE(Form1.LoadGLTextures());
        EXPECT_EQ(bound_texture_width(), c.texture_width);
        EXPECT_TRUE(Form1.Foto_Orta_Mesaj.Visible());
        EXPECT_EQ(fs::is_symlink(c.link), c.texture_width == 0);
        EXPECT_EQ(outside_entries(), std::vector<std::string>{"velmoran.com"});
        std::ifstream in(outside / "velmoran.com");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not ours");
        fs::remove(c.link);
        fs::remove_all(temp_folder());
    }
    Form1.LoadGLTextures();
    EXPECT_EQ(bound_texture_width(), 2048);
}

TEST_F(ViewerMain, PhotoLoadsWhateverUnnamedFilesAreGranted) {
    // The bitmap goes through an unnamed file where it can be made and named,
    // else through a marked name; a marked file left by a killed run goes too.
    for (const auto how : {plat::UnnamedFiles::refused, plat::UnnamedFiles::named_through_proc_only,
                           plat::UnnamedFiles::never_named}) {
        SCOPED_TRACE(static_cast<int>(how));
        plat::set_unnamed_files(how);
        fs::create_directories(temp_folder());
        std::ofstream(temp_folder() / ".velmoran.com.partial-AbC123") << "cut short";
        Form1.Foto_Orta_Mesaj.Visible(false);
        EXPECT_TRUE(Form1.LoadGLTextures());
        plat::set_unnamed_files(plat::UnnamedFiles::as_they_are);
        EXPECT_EQ(bound_texture_width(), 2048);
        EXPECT_TRUE(Form1.Foto_Orta_Mesaj.Visible());
        EXPECT_FALSE(fs::exists(temp_folder()));
        fs::remove_all(temp_folder());
    }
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
    // A file where the folder should be: nothing can be written there, and
    // the user is told so once.
    std::ofstream(temp_folder()) << "in the way";
    Form1.Foto_Orta_Mesaj.Visible(false);
    testsupport::StderrCapture err;
    EXPECT_TRUE(Form1.LoadGLTextures());
    EXPECT_EQ(err.text(), "zelvaro: The panorama photo could not be loaded: Path not found \"C:\\dransel\\velmoran.com\": Not a directory\n");
    EXPECT_EQ(bound_texture_width(), 0);
    EXPECT_TRUE(Form1.Foto_Orta_Mesaj.Visible());
    fs::remove(temp_folder());
    Form1.LoadGLTextures();
    EXPECT_EQ(bound_texture_width(), 2048);
}

// Another viewer of this user holds the drive's turn, with its bitmap in the
// folder, and lets go after a while. A load waits up to five seconds for the
// turn; one that gets none leaves the other's file alone and says why.
TEST_F(ViewerMain, ALoadWaitsFiveSecondsForTheDrivesTurnThenLeavesTheOtherLoadsFileAlone) {
    using namespace std::chrono_literals;
    const struct {
        const char* what;
        std::chrono::milliseconds held;
        bool turn_had;
    } cases[] = {
        {"let go within five seconds", 3000ms, true},
        {"held past five seconds", 6500ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(temp_folder());
        std::ofstream(temp_folder() / "velmoran.com") << "the other viewer's";
        plat::DriveTurn other = plat::take_drive_turn(0ms);
        ASSERT_TRUE(other);
        const auto started = std::chrono::steady_clock::now();
        // The other viewer's load ends: its file goes, then its turn.
        std::thread other_load([&] {
            std::this_thread::sleep_until(started + c.held);
            fs::remove_all(temp_folder());
            other = plat::DriveTurn();
        });
        Form1.Foto_Orta_Mesaj.Visible(false);
        testsupport::StderrCapture err;
        EXPECT_TRUE(Form1.LoadGLTextures());
        const std::string said = err.text();
        const auto waited = std::chrono::steady_clock::now() - started;
        std::string left;
        if (!c.turn_had) {
            std::ifstream in(temp_folder() / "velmoran.com");
            left = std::string(std::istreambuf_iterator<char>(in), {});
        }
        other_load.join();
        EXPECT_TRUE(Form1.Foto_Orta_Mesaj.Visible());
        if (c.turn_had) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(bound_texture_width(), 2048);
            EXPECT_GE(waited, c.held);
        } else {
            EXPECT_EQ(said, "zelvaro: Drive C: is in use by another program of this user\n");
            EXPECT_EQ(bound_texture_width(), 0);
            EXPECT_GE(waited, 5s);
            EXPECT_EQ(left, "the other viewer's");
        }
        EXPECT_FALSE(fs::exists(temp_folder()));
    }
}

TEST_F(ViewerMain, BitmapWithPaddedRowsIsRefused) {
    // 610 pixels of 3 bytes need padding: such rows cannot go to OpenGL as read.
    const auto odd = res::notice_medium();
    {
        LargePhotoReplaced padded(plat::Picture::FromJpeg(odd.data, odd.size));
        testsupport::StderrCapture err;
        EXPECT_TRUE(Form1.LoadGLTextures());
        EXPECT_EQ(err.text(), "zelvaro: The panorama photo could not be loaded: not a packed 24-bit bottom-up bitmap\n");
        EXPECT_EQ(bound_texture_width(), 0);
    }
    Form1.LoadGLTextures();
    EXPECT_EQ(bound_texture_width(), 2048);
}

TEST_F(ViewerMain, BitmapHeadersAreCheckedBeforeTheirSizesAreUsed) {
    // A bitmap that the saver did not write: with no picture to save the saver
    // fails, and the file is held open here so the load cannot delete it first.
    // Only the two cases 0x7ffffffc wide pass the other checks and reach the
    // size check; without it their signed size overflows. For the row length
    // that fault shows only in the sanitizer build (UBSan): a normal build
    // wraps quietly to a size whose short read it refuses. The largest
    // aligned sizes wrap to a negative size, which fails in either build.
    auto unsaveable = std::make_unique<LargePhotoReplaced>(plat::Picture{});
    const std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
    const struct {
        const char* what;
        std::int32_t width, height;
        std::uint16_t bits;
        GLint texture_width;  // 0: refused, the sphere is white
    } cases[] = {
        {"packed 4 x 2", 4, 2, 24, 4},
        {"product overflows", int_min, int_max, 24, 0},
        {"largest sizes, width not a multiple of 4", int_max, int_max, 24, 0},
        {"largest sizes with a width a multiple of 4", 0x7ffffffc, int_max, 24, 0},
        {"row length overflows", 0x7ffffffc, 1, 24, 0},
        {"largest bit count", 4, 2, 0xffff, 0},
        {"negative width", -4, 2, 24, 0},
        {"top-down rows", 4, -2, 24, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(temp_folder());
        write_bitmap(temp_folder() / "velmoran.com", c.width, c.height, c.bits, 4 * 2 * 3);
        const int held = plat::FreeFile();
        plat::OpenBinary("C:\\dransel\\velmoran.com", held);
        testsupport::StderrCapture err;
        EXPECT_TRUE(Form1.LoadGLTextures());
        plat::Close(held);
        EXPECT_EQ(bound_texture_width(), c.texture_width);
        // Told once, by the first step that failed: the saver's.
        EXPECT_EQ(err.text(), c.texture_width ? ""
                                              : "zelvaro: The panorama photo could not be loaded: Invalid picture: "
                                                "there is no picture to save\n");
        fs::remove_all(temp_folder());
    }
    unsaveable.reset();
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

    // Off the centre, at calm places of the photo whose colours differ
    // strongly from those at s -> 1 - s and at t -> 1 - t: a mirrored
    // texture or rows loaded upside down show there.
    auto photo_at = [&](double s, double t, int ch) {
        // Linear filtering between texel centres; t counts from the bottom row.
        const double fx = s * photo.width - 0.5, fy = (1 - t) * photo.height - 0.5;
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const double ax = fx - x0, ay = fy - y0;
        auto texel = [&](int tx, int ty) {
            tx = (tx % photo.width + photo.width) % photo.width;
            ty = std::clamp(ty, 0, photo.height - 1);
            return double(photo.pixels[(static_cast<size_t>(ty) * photo.width + tx) * 3 + ch]);
        };
        return (1 - ax) * (1 - ay) * texel(x0, y0) + ax * (1 - ay) * texel(x0 + 1, y0) +
               (1 - ax) * ay * texel(x0, y0 + 1) + ax * ay * texel(x0 + 1, y0 + 1);
    };
    // The texture point seen at a screen pixel: a ray from the eye, 18 units
    // from the centre, to the sphere of radius 8000 x 0.6, at 100 degrees.
    auto texture_point = [](int px, int py, double& s, double& t) {
        const double w = 1024, h = 768, f = std::tan(50 * M_PI / 180);
        double dx = ((px + 0.5) / w * 2 - 1) * (w / h) * f, dy = (1 - (py + 0.5) / h * 2) * f, dz = -1;
        const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
        dx /= len, dy /= len, dz /= len;
        const double eye = 18, radius = 4800, b = eye * dz;
        const double k = -b + std::sqrt(b * b - (eye * eye - radius * radius));
        const double x = k * dx, y = k * dy, z = eye + k * dz;
        const double lon = std::atan2(z, x);
        s = (lon < 0 ? lon + 2 * M_PI : lon) / (2 * M_PI);
        t = (std::asin(y / radius) + M_PI / 2) / M_PI;
    };
    const struct {
        int x, y;
    } points[] = {{128, 128}, {320, 192}, {896, 64}, {640, 256}, {896, 256}};
    for (const auto& pt : points) {
        SCOPED_TRACE("screen point " + std::to_string(pt.x) + "," + std::to_string(pt.y));
        double want[3] = {0, 0, 0}, got[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                double s = 0, t = 0;
                texture_point(pt.x + dx, pt.y + dy, s, t);
                const auto p = x.pixel(pt.x + dx, pt.y + dy);
                got[0] += p.r / 9.0;
                got[1] += p.g / 9.0;
                got[2] += p.b / 9.0;
                for (int ch = 0; ch < 3; ++ch) want[ch] += photo_at(s, t, ch) / 9;
            }
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 24.0) << "channel " << ch;
    }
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

TEST(ViewerLabel, StandsAtItsDesignedTwipsOnEveryScreen) {
    // 120 twips from the top: 8 pixels at 96 dots per inch, 10 at 120. The
    // viewer starts afresh in a child, on a screen of 120 dots per inch.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int code = 1;
            {
                testsupport::Xvfb screen(testsupport::XvfbOptions{1024, 768, 120, true});
                setenv("DISPLAY", screen.display().c_str(), 1);
                start_viewer();
                std::fprintf(stderr, "label top %g\n", Form1.Label1.Top);
                if (Form1.Label1.Top == 10.0f && Form1.Label1.Left == 0.0f) code = 0;
            }
            testsupport::stop_shared_xvfb();
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}
