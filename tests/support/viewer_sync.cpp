#include "tests/support/viewer_sync.h"

#include <thread>

namespace testsupport {

namespace {
// The focus is on a window inside the form, not on the form itself.
bool focus_on_surface(XClient& x, Window form) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.dpy(), &focus, &revert);
    return focus != form && x.focus_inside(form);
}
}  // namespace

bool wait_for_viewer_to_catch_up(XClient& x, Window form, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    auto wait = [&] {
        while (!focus_on_surface(x, form)) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    if (!wait()) return false;
    for (int round = 0; round < 3; ++round) {
        x.focus(form);
        if (!wait()) return false;
    }
    return true;
}

}  // namespace testsupport
