// Process entry: opens the display, runs Main, then the message loop until
// no form is left or the program ends itself.
#include "platform/app.h"
#include "platform/failure.h"
#include "shell/EkranKoruYordam.h"

int main(int argc, char** argv) {
    try {
        plat::startup(argc, argv);
    } catch (const plat::Failure& failure) {
        plat::report_failure(failure.what());
        return 1;
    }
    plat::App.Title(EkranKoruYordam::application_title);
    EkranKoruYordam::Main();
    plat::run();
    return 0;
}
