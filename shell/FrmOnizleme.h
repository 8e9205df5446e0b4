// The preview: a hidden form whose panel is put into the host's window.
#pragma once
#include <array>

#include "platform/forms.h"

class TFrmÖnizleme : public plat::Form {
public:
    TFrmÖnizleme();

    plat::Timer Timer1{*this};
    plat::PictureBox Picture1{*this};
    plat::Label Label1_0{Picture1}, Label1_1{Picture1}, Label1_3{Picture1}, Label1_4{Picture1},
        Label1_5{Picture1};
    plat::Label Label1_2{*this};

    void Form_Load() override;
    void Form_Unload(std::int16_t& Cancel) override;
    void Timer1_Timer();
};

extern TFrmÖnizleme FrmÖnizleme;

namespace EkranKoruYordam {
void hook_preview(plat::HWND window);
void unhook_preview(plat::HWND window);
plat::LRESULT preview_window_proc(plat::HWND window, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
// The maker's web address shown on the panel.
extern const char* const maker_web_address;
}  // namespace EkranKoruYordam
