// The viewer window: its controls, its start and its exit road.
#include <GL/gl.h>

#include "platform/app.h"
#include "platform/user32.h"
#include "resources/pictures.h"
#include "shell/EkranKoruYordam.h"
#include "viewer/Form1.h"
#include "viewer/GLinicializace.h"

// exit_viewer reaches the window through this global.
TForm1 Form1;

TForm1::TForm1() {
    Caption = EkranKoruYordam::saver_caption;
    BorderStyle = 0;
    WindowState = 2;
    ScaleMode(plat::ScalePixels);
    BackColor(plat::kWindowColor);
    AutoRedraw = true;
    KeyPreview = true;
    ShowInTaskbar = false;
    StartUpPosition = 2;
    Icon = res::program_icon_picture();

    // With a 1 ms interval the tour moves and the window check runs as often as the timer can
    // fire.
    Timer1.Interval(1);
    Timer1.Enabled(true);
    Timer1.OnTimer = [this] { Timer1_Timer(); };

    Picture2.Picture(res::jpeg_picture(res::help_picture()));
    Picture2.Visible(false);

    // The box starts with no size; Form_Resize sizes it to the form.
    Picture1.Move(0, 0, 0, 0);
    Picture1.ScaleMode(plat::ScalePixels);
    Picture1.BorderStyle(0);
    Picture1.MousePointer(99);
    Picture1.Paint = [this] { Picture1_Paint(); };

    // Five seconds after the start, Timer2 hides whichever texture notice LoadGLTextures showed.
    Timer2.Interval(5000);
    Timer2.Enabled(true);
    Timer2.OnTimer = [this] { Timer2_Timer(); };

    Foto_Orta_Mesaj.Picture(res::jpeg_picture(res::notice_medium()));
    Foto_Orta_Mesaj.Visible(false);
    Foto_Dusuk_Mesaj.Picture(res::jpeg_picture(res::notice_low()));
    Foto_Dusuk_Mesaj.Visible(false);
    Foto_Kucuk.Picture(res::jpeg_picture(res::panorama_1024()));
    Foto_Kucuk.Visible(false);
    Foto_Buyuk.Picture(res::jpeg_picture(res::panorama_2048()));
    Foto_Buyuk.Visible(false);

    // Every picture box forwards its keys and mouse moves to the viewer.
    for (plat::PictureBox* box : {&Picture2, &Picture1, &Foto_Orta_Mesaj, &Foto_Dusuk_Mesaj,
                                  &Foto_Kucuk, &Foto_Buyuk}) {
        box->KeyDown = [this](std::int16_t& KeyCode, std::int16_t) { key_isle(KeyCode); };
        // The event's coordinates are dropped; mouse_moved works from the cursor point it keeps
        // itself.
        box->MouseMove = [this](std::int16_t, std::int16_t, float, float) { mouse_moved(); };
    }

    Label1.Caption = "F1 = Yardım - F10 Çıkış";
    Label1.ForeColor = plat::RGB(0, 0, 0);
    Label1.BackStyle = 0;
    Label1.AutoSize = true;
    Label1.Left = 0;
}

void TForm1::Form_Load() {
    // The label's designed 120 twips from the top, in this screen's pixels
    // (the form works in pixels; the screen is known only once loading).
    Label1.Top = 120 / plat::Screen.TwipsPerPixelY();
    Height(0);
    Width(0);
    eye_x = 0;
    eye_y = 0;
    eye_z = 18;
    // The eye and field of view are set before opengl_ayarlar1 and the first redraw, since kamera
    // reads them.
    view_fov = 100;
    opengl_ayarlar1();
    // The wheel hook needs Picture1's window; exit_viewer removes it again.
    GLinicializace::hook_wheel(Picture1.hWnd());
    plat::App.TaskVisible(false);
    // The cursor is hidden here and shown again with ShowCursor(1) in exit_viewer.
    plat::ShowCursor(0);
    // The last step makes the form cover the whole screen.
    Move(0, 0, plat::Screen.Width(), plat::Screen.Height());
}

void TForm1::Form_Resize() {
    Picture1.Width(ScaleWidth());
    Picture1.Height(ScaleHeight());
    full_redraw();
    // Halves and differences in double precision, handed over as floats.
    Foto_Dusuk_Mesaj.Move(static_cast<float>(static_cast<double>(ScaleWidth()) / 2 - 305),
                          static_cast<float>(static_cast<double>(ScaleHeight()) / 2 - 40), 610, 80);
    Foto_Orta_Mesaj.Move(static_cast<float>(static_cast<double>(ScaleWidth()) / 2 - 305),
                         static_cast<float>(static_cast<double>(ScaleHeight()) / 2 - 40), 610, 80);
}

void TForm1::Form_Activate() {
    // The flags keep the window's place and size and do not activate it; it only goes to the top
    // and is shown.
    plat::SetWindowPos(hWnd(), plat::HWND_TOPMOST, 0, 0, 0, 0,
                       plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE |
                           plat::SWP_SHOWWINDOW);
    Picture1.SetFocus();
}

// When exit_guard refuses, nothing happens and the viewer stays open. Otherwise the wheel hook and
// the hidden cursor are undone before the end.
void exit_viewer() {
    if (!EkranKoruYordam::exit_guard()) return;
    GLinicializace::unhook_wheel(Form1.Picture1.hWnd());
    plat::ShowCursor(1);
    plat::End();
}

// Losing activation to another window leaves the viewer, subject to the same guard.
void TForm1::Form_Deactivate() { exit_viewer(); }

void TForm1::Form_Unload(std::int16_t& Cancel) {
    exit_viewer();
    // A non-zero Cancel stops this unload whatever exit_guard decided, so the end is left to
    // plat::End in exit_viewer.
    Cancel = -1;
}

void TForm1::Form_Terminate() { exit_viewer(); }
