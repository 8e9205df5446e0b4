/*
 * Builds the configure window: a taskbar form with no minimize or maximize button, whose single
 * picture box fills nearly all of it and shows the help picture.
 */
#include "shell/FrmAyarlar.h"

#include "resources/pictures.h"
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
    Icon = res::program_icon_picture();
    FormFont = plat::Font{"Times New Roman", 14.25f, true, true, 162};
    Move(4545, 2355, 9750, 3615);

    Picture1.Move(0, 0, 9735, 3615);
    Picture1.BorderStyle(1);
    Picture1.BackColor(plat::kWindowColor);
    Picture1.Picture(res::jpeg_picture(res::help_picture()));
}
