// The viewer's one window: a borderless full-screen form holding the OpenGL
// drawing surface, the help box, the two quality notices, the two stored
// panoramas, two timers and a label.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/forms.h"

class TForm1 : public plat::Form {
public:
    TForm1();

    // Controls, in stored order (among picture boxes of one container the
    // first is on top).
    plat::Timer Timer1{*this};
    plat::PictureBox Picture2{*this};
    plat::PictureBox Picture1{*this};
    plat::Timer Timer2{Picture1};
    plat::PictureBox Foto_Orta_Mesaj{Picture1};
    plat::PictureBox Foto_Dusuk_Mesaj{Picture1};
    plat::PictureBox Foto_Kucuk{Picture1};
    plat::PictureBox Foto_Buyuk{Picture1};
    plat::Label Label1{*this};

    // Viewer state.
    std::int32_t view_fov = 0;   // vertical field of view, whole degrees
    float view_scale = 0.0f;     // uniform scale of the sphere
    float rot_x = 0.0f;          // pitch, degrees
    float rot_y = 0.0f;          // yaw, degrees
    float rot_z = 0.0f;
    float eye_x = 0.0f, eye_y = 0.0f, eye_z = 0.0f;
    float look_x = 0.0f, look_y = 0.0f, look_z = 0.0f;
    std::int16_t tour_tick = 0;
    float last_cursor_x = 0.0f, last_cursor_y = 0.0f;
    std::vector<std::int32_t> texture_ids;  // empty until the texture step

    // Window events.
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Activate() override;
    void Form_Deactivate() override;
    void Form_Unload(std::int16_t& Cancel) override;
    void Form_Terminate() override;

    // Set-up, texture, sphere and view.
    void opengl_ayarlar1();
    bool LoadGLTextures();
    void Picture1_Paint();
    void Objekt();
    void otoc();
    void Pohled();
    void kamera();
    void replay_view();
    void full_redraw();
    void light_redraw();

    // Input.
    void key_isle(std::int16_t& KeyCode);
    void opengl_hareket(std::int32_t& x, std::int32_t& y);
    void scroll_move(std::int32_t& wParam);

    // Timers.
    void Timer1_Timer();
    void Timer2_Timer();

    // Copies the program into the system folder as a screen saver.
    void ekran_koruyucu_yap();

    // F3 (off) and F4 to F8: the lighting under which the sphere is drawn.
    void lighting_preset(int key);

private:
    void show_help_box();
    void mouse_moved();
    // One step of the field of view, held at the limit it moves towards,
    // then a full redraw.
    void step_fov(double delta);
    // One step of a rotation angle (worked in double precision), then a replay.
    void turn(float& angle, double delta);
    // The timers leave the focus alone while the password is asked for.
    void reclaim_focus();
};

extern TForm1 Form1;

// The exit road: the exit guard, the wheel hook removed, the cursor shown,
// the program ended. Returns only when the guard refuses the exit.
void exit_viewer();

// Key codes of the function keys the viewer answers.
constexpr int kKeyF1 = 112, kKeyF2 = 113, kKeyF3 = 114, kKeyF4 = 115, kKeyF5 = 116, kKeyF6 = 117,
              kKeyF7 = 118, kKeyF8 = 119, kKeyF9 = 120, kKeyF10 = 121;

// The field of view's limits, in degrees.
constexpr std::int32_t kFovMin = 60, kFovMax = 120;

// The display list that holds the frame: the clear and the sphere.
constexpr unsigned frame_list = 1;

// The scale's limits, single-precision values.
constexpr float kScaleMin = 0.00321f;  // bit pattern 3B525EDD
constexpr float kScaleMax = 9.99999f;  // bit pattern 411FFFF6
