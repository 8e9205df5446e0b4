// Keyboard commands, mouse look and the wheel, driven in the test process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/user32.h"
#include "shell/EkranKoruYordam.h"
#include "tests/support/xclient.h"
#include "tests/viewer_harness.h"
#include "viewer/Fare.h"
#include "viewer/Form1.h"
#include "viewer/GLinicializace.h"

using namespace viewertest;

namespace {

std::uint32_t bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

void press(int code) {
    std::int16_t k = static_cast<std::int16_t>(code);
    Form1.key_isle(k);
}

// One element of a matrix the last redraw left: the frame it drew used it.
double matrix_element(GLenum which, int index) {
    GLdouble m[16];
    glGetDoublev(which, m);
    return m[index];
}

// The projection's vertical scale for a field of view of so many degrees.
double vertical_scale(int fov) { return 1 / std::tan(fov * M_PI / 360); }

// Puts back what an exit road took away, so the next test finds the viewer running.
void restore_after_exit() {
    GLinicializace::hook_wheel(Form1.Picture1.hWnd());
    plat::ShowCursor(0);
}

class Keys : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_viewer(); }
    void SetUp() override {
        reset_view();
        Form1.Picture2.Visible(false);
    }
};

}  // namespace

TEST(ScaleLimits, AreTheSinglePrecisionValues) {
    EXPECT_EQ(bits(kScaleMin), 0x3B525EDDu);
    EXPECT_EQ(bits(kScaleMax), 0x411FFFF6u);
}

TEST_F(Keys, KeysOutsideTheTableOnlyRestartTheTour) {
    for (int code : std::initializer_list<int>{'A', '7', plat::VK_RETURN, plat::VK_SHIFT, plat::VK_SPACE, plat::VK_F1 + 10,
                     plat::VK_F12, plat::VK_TAB}) {
        Form1.tour_tick = 1234;
        const long frames = frames_during([&] { press(code); });
        EXPECT_EQ(Form1.tour_tick, 0) << code;
        EXPECT_EQ(frames, 0) << code;
        EXPECT_EQ(Form1.view_fov, 100);
        EXPECT_EQ(Form1.view_scale, 0.6f);
        EXPECT_EQ(Form1.rot_x, 0.0f);
        EXPECT_EQ(Form1.rot_y, 0.0f);
        EXPECT_FALSE(Form1.Picture2.Visible());
    }
}

TEST_F(Keys, HelpBoxShowsCentredAndHides) {
    press(plat::VK_F1);
    EXPECT_TRUE(Form1.Picture2.Visible());
    EXPECT_EQ(Form1.Picture2.Left(), 187.0f);
    EXPECT_EQ(Form1.Picture2.Top(), 239.0f);
    EXPECT_EQ(Form1.Picture2.Width(), 650.0f);
    EXPECT_EQ(Form1.Picture2.Height(), 290.0f);
    press(plat::VK_F1);  // again: stays, placed again
    EXPECT_TRUE(Form1.Picture2.Visible());
    press(plat::VK_F1 + 8);  // F9
    EXPECT_FALSE(Form1.Picture2.Visible());
    press(plat::VK_F1 + 8);
    EXPECT_FALSE(Form1.Picture2.Visible());
    press(plat::VK_ESCAPE);  // a first Escape shows the help
    EXPECT_TRUE(Form1.Picture2.Visible());
    EXPECT_EQ(Form1.Picture2.Left(), 187.0f);

    // The client area changes while the box shows; F1, or an Escape whose exit
    // is refused, places it again at the centre of the current size, halves
    // and all.
    const struct {
        int width, height, key;
        float left, top;
    } cases[] = {
        {1365, 767, plat::VK_F1, 357.5f, 238.5f},    {1023, 769, plat::VK_ESCAPE, 186.5f, 239.5f},
        {801, 601, plat::VK_F1, 75.5f, 155.5f},      {1365, 767, plat::VK_ESCAPE, 357.5f, 238.5f},
        {1024, 768, plat::VK_F1, 187.0f, 239.0f},
    };
    struct RefuseExits {  // the guard refuses every exit while the flag is set
        RefuseExits() { EkranKoruYordam::password_check_running = true; }
        ~RefuseExits() { EkranKoruYordam::password_check_running = false; }
    } refuse;
    for (const auto& c : cases) {
        resize_viewer(c.width, c.height);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", key " + std::to_string(c.key));
        ASSERT_TRUE(Form1.Picture2.Visible());
        EXPECT_FALSE(ends_program([&] { press(c.key); }));
        EXPECT_TRUE(Form1.Picture2.Visible());
        EXPECT_EQ(Form1.Picture2.Left(), c.left);
        EXPECT_EQ(Form1.Picture2.Top(), c.top);
        EXPECT_EQ(Form1.Picture2.Width(), 650.0f);
        EXPECT_EQ(Form1.Picture2.Height(), 290.0f);
    }
}

TEST_F(Keys, FieldOfViewSteps) {
    std::vector<int> down;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(frames_during([] { press(plat::VK_NEXT); }), 2);
        down.push_back(Form1.view_fov);
        EXPECT_NEAR(matrix_element(GL_PROJECTION_MATRIX, 5), vertical_scale(Form1.view_fov), 1e-6);
    }
    EXPECT_EQ(down, (std::vector<int>{103, 106, 109, 112, 115, 118, 120}));
    Form1.view_fov = 100;
    std::vector<int> up;
    for (int i = 0; i < 14; ++i) {
        press(plat::VK_PRIOR);
        up.push_back(Form1.view_fov);
        EXPECT_NEAR(matrix_element(GL_PROJECTION_MATRIX, 5), vertical_scale(Form1.view_fov), 1e-6);
    }
    EXPECT_EQ(up.front(), 97);
    EXPECT_EQ(up[12], 61);
    EXPECT_EQ(up[13], 60);
    EXPECT_EQ(frames_during([] { press(plat::VK_PRIOR); }), 2);  // at the limit: still redrawn
    EXPECT_EQ(Form1.view_fov, 60);
}

TEST_F(Keys, ScaleStepsAndLimits) {
    press(plat::VK_HOME);
    EXPECT_EQ(Form1.view_scale, 0.6600000262260437f);
    EXPECT_FLOAT_EQ(matrix_element(GL_MODELVIEW_MATRIX, 0), 0.66f);  // the frame shows the new scale
    Form1.view_scale = 0.6f;
    press(plat::VK_END);
    EXPECT_EQ(Form1.view_scale, 0.5400000214576721f);
    EXPECT_FLOAT_EQ(matrix_element(GL_MODELVIEW_MATRIX, 0), 0.54f);

    Form1.view_scale = 0.6f;
    int presses = 0;
    while (Form1.view_scale != kScaleMax && presses < 100) press(plat::VK_HOME), ++presses;
    EXPECT_EQ(presses, 30);
    EXPECT_EQ(frames_during([] { press(plat::VK_HOME); }), 1);
    EXPECT_EQ(static_cast<double>(Form1.view_scale), 9.9999904632568359375);

    Form1.view_scale = 0.6f;
    presses = 0;
    while (Form1.view_scale != kScaleMin && presses < 100) press(plat::VK_END), ++presses;
    EXPECT_EQ(presses, 50);
    EXPECT_EQ(frames_during([] { press(plat::VK_END); }), 1);
    EXPECT_EQ(static_cast<double>(Form1.view_scale), 0.00320999999530613422393798828125);
}

TEST_F(Keys, WidestViewKeepsTheAngles) {
    Form1.rot_x = 12.5f;
    Form1.rot_y = -7.0f;
    EXPECT_EQ(frames_during([] { press(plat::VK_F1 + 1); }), 2);
    EXPECT_EQ(Form1.view_fov, 120);
    EXPECT_EQ(Form1.view_scale, kScaleMin);
    EXPECT_EQ(Form1.rot_x, 12.5f);
    EXPECT_EQ(Form1.rot_y, -7.0f);
    press(plat::VK_END);
    EXPECT_EQ(Form1.view_scale, kScaleMin);
}

TEST_F(Keys, ArrowsTurnOneDegreeWithoutWrapping) {
    const struct {
        int code;
        float rot_x, rot_y;
    } cases[] = {{plat::VK_DOWN, 1, 0}, {plat::VK_UP, -1, 0}, {plat::VK_RIGHT, 0, 1}, {plat::VK_LEFT, 0, -1}};
    for (const auto& c : cases) {
        reset_view();
        EXPECT_EQ(frames_during([&] { press(c.code); }), 1);
        EXPECT_EQ(Form1.rot_x, c.rot_x);
        EXPECT_EQ(Form1.rot_y, c.rot_y);
        // The frame shows the turn: sin(1 degree) x 0.6 lands in the matrix
        // below the diagonal, about x (rot_x) or about y (rot_y).
        const double sine = std::sin(M_PI / 180) * 0.6;
        EXPECT_NEAR(matrix_element(GL_MODELVIEW_MATRIX, 6), c.rot_x * sine, 1e-6);
        EXPECT_NEAR(matrix_element(GL_MODELVIEW_MATRIX, 8), c.rot_y * sine, 1e-6);
    }
    reset_view();
    for (int i = 0; i < 360; ++i) press(plat::VK_RIGHT);
    EXPECT_EQ(Form1.rot_y, 360.0f);
}

TEST_F(Keys, MouseLookTurnsByTheTravelBetweenReadings) {
    // First event after start: no turn; the cursor goes to the centre.
    Fare::cursor_point = {0, 0};
    Form1.last_cursor_x = Form1.last_cursor_y = 0;
    Form1.tour_tick = 77;
    Form1.Picture1.MouseMove(0, 0, 300, 300);
    EXPECT_EQ(Form1.tour_tick, 0);
    EXPECT_EQ(Form1.rot_x, 0.0f);
    EXPECT_EQ(Form1.rot_y, 0.0f);
    EXPECT_EQ(Form1.last_cursor_x, 512.0f);
    EXPECT_EQ(Form1.last_cursor_y, 384.0f);
    plat::POINT p;
    plat::GetCursorPos(&p);
    EXPECT_EQ(p.x, 512);
    EXPECT_EQ(p.y, 384);

    const struct {
        int x, y;
        float rot_y, rot_x;
    } travel[] = {{528, 384, 2, 0}, {512, 376, 0, -1}, {515, 384, 0.375f, 0}};
    for (const auto& t : travel) {
        reset_view();
        Form1.last_cursor_x = 512;
        Form1.last_cursor_y = 384;
        Fare::cursor_point = {t.x, t.y};
        Form1.Picture2.MouseMove(0, 0, -1, -1);  // the help box turns the view the same way
        EXPECT_EQ(Form1.rot_y, t.rot_y) << t.x << "," << t.y;
        EXPECT_EQ(Form1.rot_x, t.rot_x) << t.x << "," << t.y;
    }
}

TEST_F(Keys, MouseLookReadsTheCursorAtTheEndOfEachMovement) {
    // The mouse has gone on to (600, 400) by the end of this movement: that
    // reading, not the position the event was given, is what the next turns by.
    Form1.last_cursor_x = 512;
    Form1.last_cursor_y = 384;
    Fare::cursor_point = {520, 384};
    plat::SetCursorPos(600, 400);
    Form1.Picture1.MouseMove(0, 0, 1, 1);
    EXPECT_EQ(Form1.rot_y, 1.0f);
    EXPECT_EQ(Form1.rot_x, 0.0f);
    EXPECT_EQ(Fare::cursor_point.x, 600);
    EXPECT_EQ(Fare::cursor_point.y, 400);
    Form1.Picture1.MouseMove(0, 0, 1, 1);
    EXPECT_EQ(Form1.rot_y, 11.0f);  // + (600 - 520) / 8
    EXPECT_EQ(Form1.rot_x, 2.0f);   // + (400 - 384) / 8
}

TEST_F(Keys, MouseLookMarginsAndCentres) {
    const struct {
        int width, height;
        int x, y;
        bool recentred;
        int centre_x, centre_y;
    } cases[] = {
        {1024, 768, 4, 300, true, 512, 384},    {1024, 768, 5, 300, false, 0, 0},
        {1024, 768, 1019, 300, false, 0, 0},    {1024, 768, 1020, 300, true, 512, 384},
        {1024, 768, 300, 4, true, 512, 384},    {1024, 768, 300, 5, false, 0, 0},
        {1024, 768, 300, 763, false, 0, 0},     {1024, 768, 300, 764, true, 512, 384},
        {1023, 768, 2, 100, true, 512, 384},    {1025, 768, 2, 100, true, 512, 384},
        {1365, 768, 2, 100, true, 682, 384},
    };
    for (const auto& c : cases) {
        if (Form1.ScaleWidth() != c.width || Form1.ScaleHeight() != c.height) resize_viewer(c.width, c.height);
        SCOPED_TRACE(std::to_string(c.width) + " wide, at " + std::to_string(c.x) + "," + std::to_string(c.y));
        Form1.last_cursor_x = static_cast<float>(c.x);
        Form1.last_cursor_y = static_cast<float>(c.y);
        Fare::cursor_point = {c.x, c.y};
        std::int32_t x = c.x, y = c.y;
        Form1.opengl_hareket(x, y);
        if (c.recentred) {
            // Both coordinates go to the centre, whichever test fired.
            EXPECT_EQ(x, c.centre_x);
            EXPECT_EQ(y, c.centre_y);
            EXPECT_EQ(Form1.last_cursor_x, float(c.centre_x));
            EXPECT_EQ(Form1.last_cursor_y, float(c.centre_y));
        } else {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
            EXPECT_EQ(Form1.last_cursor_x, float(c.x));
        }
    }
    resize_viewer(1024, 768);
}

namespace {
int g_seen_wheel = 0;
int g_seen_other = 0;
int g_fov_seen_with_wheel = 0;
plat::LRESULT recording_proc(plat::HWND, plat::UINT msg, plat::WPARAM, plat::LPARAM) {
    (msg == plat::WM_MOUSEWHEEL ? g_seen_wheel : g_seen_other)++;
    if (msg == plat::WM_MOUSEWHEEL) g_fov_seen_with_wheel = Form1.view_fov;
    return 4242;
}
plat::WPARAM wheel(int distance, int keys = 0) {
    return static_cast<plat::WPARAM>((static_cast<std::uint32_t>(distance) << 16) | (keys & 0xFFFF));
}
}  // namespace

TEST_F(Keys, WheelStepsFourDegreesWithinLimits) {
    const struct {
        int from;
        plat::WPARAM wparam;
        int to;
    } cases[] = {
        {100, wheel(120), 96},  {100, wheel(-120), 104}, {118, wheel(-120), 120}, {62, wheel(120), 60},
        {120, wheel(-120), 120}, {60, wheel(120), 60},   {100, wheel(-120, plat::MK_CONTROL), 104},
        {100, wheel(120, plat::MK_SHIFT), 96}, {100, wheel(240), 96}, {100, wheel(30), 96},
        {100, wheel(0), 96},
    };
    const plat::HWND surface = Form1.Picture1.hWnd();
    for (const auto& c : cases) {
        Form1.view_fov = c.from;
        Form1.tour_tick = 260;
        const long frames = frames_during([&] { plat::SendMessageA(surface, plat::WM_MOUSEWHEEL, c.wparam, 0); });
        EXPECT_EQ(Form1.view_fov, c.to) << c.from << " " << std::hex << c.wparam;
        EXPECT_EQ(frames, 2);
        EXPECT_EQ(Form1.tour_tick, 260);  // the wheel does not restart the tour
    }
}

TEST_F(Keys, WheelHookPassesEveryMessageOnUnchanged) {
    const plat::HWND surface = Form1.Picture1.hWnd();
    // Put a recording procedure beneath the hook.
    GLinicializace::unhook_wheel(surface);
    const plat::LONG toolkit_proc = plat::SetWindowLongA(surface, plat::GWL_WNDPROC, plat::AddressOf(recording_proc));
    GLinicializace::hook_wheel(surface);
    g_seen_wheel = g_seen_other = 0;
    EXPECT_EQ(plat::SendMessageA(surface, plat::WM_MOUSEWHEEL, wheel(120), 0), 4242);
    EXPECT_EQ(plat::SendMessageA(surface, plat::WM_KEYDOWN, 'A', 0), 4242);
    EXPECT_EQ(plat::SendMessageA(surface, plat::WM_PAINT, 0, 0), 4242);
    EXPECT_EQ(g_seen_wheel, 1);
    EXPECT_EQ(g_seen_other, 2);
    EXPECT_EQ(Form1.view_fov, 96);
    EXPECT_EQ(g_fov_seen_with_wheel, 96);  // the zoom comes before the procedure beneath
    // Back to the toolkit's procedure beneath the hook.
    GLinicializace::unhook_wheel(surface);
    plat::SetWindowLongA(surface, plat::GWL_WNDPROC, toolkit_proc);
    GLinicializace::hook_wheel(surface);
}

TEST_F(Keys, ExitKeysRestoreCursorAndHook) {
    const plat::HWND surface = Form1.Picture1.hWnd();
    const plat::LONG before_hook = GLinicializace::wheel_old_proc;
    EXPECT_EQ(plat::cursor_display_count(), -1);
    EXPECT_TRUE(ends_program([] { press(plat::VK_F1 + 9); }));  // F10
    EXPECT_EQ(plat::cursor_display_count(), 0);
    // The toolkit's procedure is back on the drawing surface.
    const plat::LONG current = plat::SetWindowLongA(surface, plat::GWL_WNDPROC, before_hook);
    EXPECT_EQ(current, before_hook);
    restore_after_exit();

    // Escape: the first shows the help, the second leaves.
    EXPECT_FALSE(ends_program([] { press(plat::VK_ESCAPE); }));
    EXPECT_TRUE(Form1.Picture2.Visible());
    EXPECT_TRUE(ends_program([] { press(plat::VK_ESCAPE); }));
    EXPECT_EQ(plat::cursor_display_count(), 0);
    restore_after_exit();
    // F10 with the help shown leaves as well.
    EXPECT_TRUE(ends_program([] { press(plat::VK_F1 + 9); }));
    restore_after_exit();
}

TEST_F(Keys, RefusedExitsKeepCursorHiddenAndHookOn) {
    // Only once the guard lets the viewer end do the cursor and the wheel
    // come back; a refused exit leaves both as the load set them.
    const plat::HWND surface = Form1.Picture1.hWnd();
    ASSERT_EQ(plat::cursor_display_count(), -1);
    struct RefuseExits {
        RefuseExits() { EkranKoruYordam::password_check_running = true; }
        ~RefuseExits() { EkranKoruYordam::password_check_running = false; }
    };
    const struct {
        const char* what;
        void (*exit)();
    } roads[] = {
        {"F10", [] { press(kKeyF10); }},
        {"unload", [] {
             std::int16_t cancel = 0;
             Form1.Form_Unload(cancel);
         }},
        {"deactivate", [] { Form1.Form_Deactivate(); }},
        {"terminate", [] { Form1.Form_Terminate(); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        {
            RefuseExits refuse;
            EXPECT_FALSE(ends_program(road.exit));
        }
        EXPECT_EQ(plat::cursor_display_count(), -1);
        // The wheel still zooms: the hook is on.
        Form1.view_fov = 100;
        plat::SendMessageA(surface, plat::WM_MOUSEWHEEL, wheel(120), 0);
        EXPECT_EQ(Form1.view_fov, 96);
    }
    // Let through, the same road gives both back.
    EXPECT_TRUE(ends_program([] { press(kKeyF10); }));
    EXPECT_EQ(plat::cursor_display_count(), 0);
    Form1.view_fov = 100;
    plat::SendMessageA(surface, plat::WM_MOUSEWHEEL, wheel(120), 0);
    EXPECT_EQ(Form1.view_fov, 100);
    restore_after_exit();
}

namespace {
struct Light {
    GLfloat ambient[4], diffuse[4], specular[4];
};
Light light0() {
    Light l;
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, l.ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, l.diffuse);
    glGetLightfv(GL_LIGHT0, GL_SPECULAR, l.specular);
    return l;
}
std::vector<float> v(const GLfloat* p) { return {p[0], p[1], p[2], p[3]}; }
}  // namespace

TEST_F(Keys, LightingPresetsSetLightZero) {
    const struct {
        int key;
        bool lit;
        std::vector<float> ambient, diffuse, specular;
    } cases[] = {
        {kKeyF6, true, {0, 0, 25, 5}, {0, 0, 100, 5}, {0, 0, 0, 5}},
        // Every press starts from zeros: not (0, 11, 25, 5) after F6.
        {kKeyF4, true, {0, 11, 0, 0}, {0, 100, 0, 0}, {0, 0, 0, 0}},
        {kKeyF5, true, {11, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 0, 0}},
        {kKeyF7, true, {55, 255, 0, 0}, {1000, 1000, 0, 0}, {1000, 1000, 0, 0}},
        {kKeyF8, true, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.8f, 0, 0, 0}},
        {kKeyF3, false, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        Form1.tour_tick = 99;
        Form1.view_fov = 97;
        EXPECT_EQ(frames_during([&] { press(c.key); }), 1);  // light_redraw
        EXPECT_EQ(Form1.tour_tick, 0);
        EXPECT_EQ(Form1.view_fov, 97);
        EXPECT_EQ(Form1.view_scale, 0.6f);
        EXPECT_EQ(glIsEnabled(GL_LIGHTING), c.lit);
        EXPECT_EQ(glIsEnabled(GL_LIGHT0), c.lit);
        EXPECT_EQ(glIsEnabled(GL_LIGHT1), c.lit);
        const Light l = light0();
        EXPECT_EQ(v(l.ambient), c.ambient);
        EXPECT_EQ(v(l.diffuse), c.diffuse);
        EXPECT_EQ(v(l.specular), c.specular);
        // Light 1 is switched with light 0 but keeps its dark first values,
        // and light 0 stays where OpenGL first puts it.
        GLfloat one[3][4], position[4];
        glGetLightfv(GL_LIGHT1, GL_AMBIENT, one[0]);
        glGetLightfv(GL_LIGHT1, GL_DIFFUSE, one[1]);
        glGetLightfv(GL_LIGHT1, GL_SPECULAR, one[2]);
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
        for (const GLfloat* p : one) EXPECT_EQ(v(p), (std::vector<float>{0, 0, 0, 1}));
        EXPECT_EQ(v(position), (std::vector<float>{0, 0, 1, 0}));
    }
}

namespace {
constexpr GLenum kDimLightCaps[] = {GL_COLOR_MATERIAL, GL_TEXTURE_2D, GL_NORMALIZE, GL_LINE_SMOOTH, GL_BLEND};

// Every state F8 sets beyond light 0, as the context reports it.
std::map<std::string, std::vector<double>> dim_light_state() {
    auto ints = [](GLenum what, int n) {
        GLint v[4] = {};
        glGetIntegerv(what, v);
        return std::vector<double>(v, v + n);
    };
    auto floats = [](GLenum what) {
        GLfloat f = 0;
        glGetFloatv(what, &f);
        return std::vector<double>{f};
    };
    auto material = [](GLenum face, GLenum what, int n) {
        GLfloat v[4] = {};
        glGetMaterialfv(face, what, v);
        return std::vector<double>(v, v + n);
    };
    std::map<std::string, std::vector<double>> s;
    for (GLenum cap : kDimLightCaps)
        s["enabled " + std::to_string(cap)] = {double(glIsEnabled(cap))};
    s["colour-material face, mode"] = {ints(GL_COLOR_MATERIAL_FACE, 1)[0], ints(GL_COLOR_MATERIAL_PARAMETER, 1)[0]};
    s["polygon mode front, back"] = ints(GL_POLYGON_MODE, 2);
    s["shade model"] = ints(GL_SHADE_MODEL, 1);
    s["blend source, destination"] = {ints(GL_BLEND_SRC, 1)[0], ints(GL_BLEND_DST, 1)[0]};
    s["line-smooth hint"] = ints(GL_LINE_SMOOTH_HINT, 1);
    s["line width"] = floats(GL_LINE_WIDTH);
    s["front shininess"] = material(GL_FRONT, GL_SHININESS, 1);
    s["front ambient"] = material(GL_FRONT, GL_AMBIENT, 4);
    s["back ambient"] = material(GL_BACK, GL_AMBIENT, 4);
    s["front diffuse"] = material(GL_FRONT, GL_DIFFUSE, 4);
    s["back diffuse"] = material(GL_BACK, GL_DIFFUSE, 4);
    return s;
}
}  // namespace

TEST_F(Keys, DimLightStateOutlivesLaterPresets) {
    // Start from other values than F8's (and than the defaults), so that every
    // one of its settings has to be made.
    for (GLenum cap : kDimLightCaps) glDisable(cap);
    glColorMaterial(GL_BACK, GL_SPECULAR);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glShadeModel(GL_SMOOTH);
    glBlendFunc(GL_ONE, GL_ZERO);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(2);
    const GLfloat grey[4] = {0.25f, 0.25f, 0.25f, 0.5f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, grey);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, grey);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 5);

    const std::vector<double> white = {1, 1, 1, 1};
    std::map<std::string, std::vector<double>> expected;
    for (GLenum cap : kDimLightCaps)
        expected["enabled " + std::to_string(cap)] = {1};
    expected["colour-material face, mode"] = {GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE};
    expected["polygon mode front, back"] = {GL_FILL, GL_LINE};  // the back face is not F8's
    expected["shade model"] = {GL_FLAT};
    expected["blend source, destination"] = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    expected["line-smooth hint"] = {GL_DONT_CARE};
    expected["line width"] = {0.5};
    expected["front shininess"] = {128};
    // The front ambient of (2, 3) gives way at once to colour-material
    // tracking, which makes both faces' ambient and diffuse the sphere's white.
    expected["front ambient"] = expected["back ambient"] = white;
    expected["front diffuse"] = expected["back diffuse"] = white;

    press(kKeyF8);
    EXPECT_EQ(dim_light_state(), expected);
    for (int key : {kKeyF4, kKeyF3}) {
        press(key);
        EXPECT_EQ(dim_light_state(), expected) << "after key " << key;
    }
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    glPolygonMode(GL_BACK, GL_FILL);  // the back faces as the set-up left them
}

TEST_F(Keys, GreenLightTintsThePhotoGreen) {
    Form1.Foto_Orta_Mesaj.Visible(false);
    Form1.Foto_Dusuk_Mesaj.Visible(false);
    press(kKeyF4);
    pump(50);
    testsupport::XClient x;
    double r = 0, g = 0, b = 0;
    for (int i = 0; i < 10; ++i) {
        const auto p = x.pixel(100 + 80 * i, 600);
        r += p.r;
        g += p.g;
        b += p.b;
    }
    // Only the scene's faint ambient light keeps some red and blue.
    EXPECT_GT(g, 3 * r);
    EXPECT_GT(g, 3 * b);
    press(kKeyF3);
    pump(50);
    double r3 = 0, g3 = 0;
    for (int i = 0; i < 10; ++i) {
        const auto p = x.pixel(100 + 80 * i, 600);
        r3 += p.r;
        g3 += p.g;
    }
    EXPECT_GT(r3, g3 * 0.8);  // the photo's own warm colours again
}
