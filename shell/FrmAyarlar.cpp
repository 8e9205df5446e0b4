#include "shell/FrmAyarlar.h"

#include "resources/resources.h"
#include "shell/EkranKoruYordam.h"

TFrmAyarlar FrmAyarlar;

TFrmAyarlar::TFrmAyarlar() {
    Caption = EkranKoruYordam::saver_caption;
    BackColor(plat::RGB(255, 255, 255));
    BorderStyle = 1;
    MaxButton = false;
    MinButton = false;
    ShowInTaskbar = true;
    StartUpPosition = 2;
    const auto icon = res::program_icon();
    Icon = plat::Picture::FromIcon(icon.data, icon.size);
    FormFont = plat::Font{"Times New Roman", 14.25f, true, true, 162};
    Move(4545, 2355, 9750, 3615);

    const auto chart = res::help_picture();
    Picture1.Move(0, 0, 9735, 3615);
    Picture1.BorderStyle(1);
    Picture1.BackColor(plat::kWindowColor);
    Picture1.Picture(plat::Picture::FromJpeg(chart.data, chart.size));
}
