// Installs the program as a screen saver in the system folder.
#include <string>

#include "platform/app.h"
#include "platform/files.h"
#include "viewer/Form1.h"

void TForm1::ekran_koruyucu_yap() {
    char buffer[145] = {};
    const unsigned length = plat::GetSystemDirectoryA(buffer, sizeof buffer);
    const std::string system_folder(buffer, length < sizeof buffer ? length : 0);
    const std::string source = plat::App.Path() + "\\" + plat::App.EXEName() + ".exe";
    const std::string target = system_folder + "\\" + plat::App.EXEName() + ".scr";
    plat::FileCopy(source, target);
}
