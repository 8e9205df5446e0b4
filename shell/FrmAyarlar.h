// The configure window: the key chart, nothing to choose.
#pragma once
#include "platform/forms.h"

class TFrmAyarlar : public plat::Form {
public:
    TFrmAyarlar();
    plat::PictureBox Picture1{*this};
};

extern TFrmAyarlar FrmAyarlar;
