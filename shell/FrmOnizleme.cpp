/*
 * Puts the preview panel into a window the host names. Loading hooks the panel's procedure, sizes
 * the panel to the host's client area in twips and re-parents it there. The hidden form's 400 ms
 * timer unloads it once the host is gone or has closed the panel, and unloading restores the
 * procedure.
 */
#include "shell/FrmOnizleme.h"

#include "platform/user32.h"
#include "resources/pictures.h"
#include "shell/EkranKoruYordam.h"

TFrmÖnizleme FrmÖnizleme;

namespace EkranKoruYordam {

const char* const maker_web_address = "www.zelvaro.example";

void hook_preview(plat::HWND window) {
    // Keeps the panel's previous procedure; preview_window_proc passes every message but WM_CLOSE
    // on to it.
    preview_old_proc = plat::SetWindowLongA(window, plat::GWL_WNDPROC, plat::AddressOf(preview_window_proc));
}

void unhook_preview(plat::HWND window) {
    // Never hooked or already unhooked: there is nothing to restore, so a second call does
    // nothing.
    if (preview_old_proc == 0) return;
    plat::SetWindowLongA(window, plat::GWL_WNDPROC, preview_old_proc);
    preview_old_proc = 0;
}

plat::LRESULT preview_window_proc(plat::HWND window, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    // Once unhooked, the procedure swallows every message with 0.
    if (preview_old_proc == 0) return 0;
    if (message == plat::WM_CLOSE) {
        // Taken back into the hidden form; the close never reaches the panel,
        // so its window survives.
        plat::SetParent(FrmÖnizleme.Picture1.hWnd(), FrmÖnizleme.hWnd());
        // The next timer tick sees 0 and unloads the form.
        preview_embedded = 0;
        return 0;
    }
    return plat::CallWindowProcA(preview_old_proc, window, message, wParam, lParam);
}

}  // namespace EkranKoruYordam

namespace {
void style(plat::Label& label, const char* text, plat::Color colour, float size, bool bold, bool italic,
           float left, float top) {
    label.Caption = text;
    label.ForeColor = colour;
    label.BackStyle = 0;
    label.AutoSize = true;
    label.LabelFont = plat::Font{"Times New Roman", size, bold, italic, 162};
    label.Left = left;
    label.Top = top;
}
}  // namespace

TFrmÖnizleme::TFrmÖnizleme() {
    using namespace EkranKoruYordam;
    Caption = saver_caption;
    BackColor(plat::RGB(0, 0, 0));
    BorderStyle = 0;
    MaxButton = false;
    MinButton = false;
    ShowInTaskbar = false;
    ScaleMode(plat::ScaleTwips);
    Icon = res::program_icon_picture();

    Timer1.Interval(400);
    Timer1.Enabled(true);
    Timer1.OnTimer = [this] { Timer1_Timer(); };

    Picture1.BackColor(plat::RGB(0, 0, 0));
    Picture1.BorderStyle(0);
    Picture1.ScaleMode(plat::ScaleTwips);
    Picture1.Move(120, 0, 2055, 1680);

    const plat::Color white = plat::RGB(255, 255, 255);
    style(Label1_0, "Zelvaro", white, 14.25f, false, false, 480, 0);
    style(Label1_1, "", white, 14.25f, false, false, 480, 240);
    style(Label1_2, "", white, 14.25f, true, true, 0, 0);
    style(Label1_3, "Ekran Koruyucu", white, 9.75f, false, false, 480, 720);
    style(Label1_4, maker_web_address, plat::RGB(255, 0, 0), 14.25f, true, false, 240, 1320);
    style(Label1_5, "( Ver.1.0.0.3 )", white, 9.75f, false, false, 600, 960);
}

void TFrmÖnizleme::Form_Load() {
    using namespace EkranKoruYordam;
    hook_preview(Picture1.hWnd());
    plat::GetClientRect(host_window, &host_rect);
    // Host pixels times whole twips per pixel: a 152 x 112 client at 15 twips gives 2280 x 1680. A
    // handle naming no window leaves host_rect as it was, which is zero at first.
    Picture1.Move(0, 0, static_cast<float>((host_rect.right - host_rect.left) * pixel_twips_x),
                  static_cast<float>((host_rect.bottom - host_rect.top) * pixel_twips_y));
    plat::SetParent(Picture1.hWnd(), host_window);
    // -1 marks the panel as living in the host; WM_CLOSE sets it back to 0.
    preview_embedded = -1;
}

void TFrmÖnizleme::Timer1_Timer() {
    // Polled every 400 ms, so a host that vanished without sending WM_CLOSE is caught here too.
    if (plat::IsWindow(EkranKoruYordam::host_window) == 0 || EkranKoruYordam::preview_embedded == 0)
        plat::Unload(*this);
}

void TFrmÖnizleme::Form_Unload(std::int16_t&) { EkranKoruYordam::unhook_preview(Picture1.hWnd()); }
