// Process entry: opens the display, runs Main, then the message loop.
#include <cstdio>

#include "platform/app.h"
#include "platform/failure.h"

int main(int argc, char** argv) {
    try {
        plat::startup(argc, argv);
    } catch (const plat::Failure& f) {
        std::fprintf(stderr, "zelvaro: %s\n", f.what());
        return 1;
    }
    std::printf("zelvaro: display open, command line \"%s\"\n", plat::Command().c_str());
    return 0;
}
