/*
 * Test helpers: ensure_started starts the platform once and makes its end hook throw Ended,
 * pump_until runs the loop in 10 ms steps until a predicate holds, start_other_program polls a
 * child's output for its window id, and x_parent asks X for a window's parent.
 */
#include "tests/platform_core_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/app.h"
#include "platform/detail/x11.h"

namespace coretest {

void ensure_started() {
    if (!plat::started()) {
        char name[] = "platform_test";
        char* argv[] = {name, nullptr};
        plat::startup(1, argv);
    }
    // The hook is set on every call, even when already started, so a test sees Ended thrown rather
    // than the program ending.
    plat::set_end_hook([] { throw Ended{}; });
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The predicate is tested before the deadline, so one already true gives true even with a
        // zero timeout.
        if (std::chrono::steady_clock::now() >= end) return false;
        plat::run_for(std::chrono::milliseconds(10));
    }
    return true;
}

OtherProgram start_other_program(const std::string& mode, const std::string& title) {
    OtherProgram p;
    p.child = std::make_unique<testsupport::Child>(std::vector<std::string>{ZELVARO_XHELPER, mode, title});
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        std::istringstream out(p.child->output());
        std::string word;
        // The whole output is re-read each try; "ready 12345" sets window to 12345.
        if (out >> word && word == "ready" && out >> p.window) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The failure is recorded but not fatal; the child is still returned, with window 0.
    ADD_FAILURE() << "helper program did not start: " << p.child->output();
    return p;
}

unsigned long x_parent(plat::HWND hwnd) {
    plat::detail::XErrorTrap trap;
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    Status ok = XQueryTree(plat::detail::display(), plat::detail::to_window(hwnd), &root, &parent, &kids, &n);
    if (kids) XFree(kids);
    // Gives 0 when the query fails or the trap saw an X error, such as for a destroyed window.
    return ok && !trap.failed() ? parent : 0;
}

}  // namespace coretest
