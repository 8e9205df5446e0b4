// Shared helpers of the platform core tests.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/types.h"
#include "tests/support/process.h"

namespace coretest {

// Opens the layer's display once for the test program.
void ensure_started();

// Runs the message loop until the predicate holds (true) or time is up.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// Thrown by the end hook that the tests install.
struct Ended {};

// The helper program with one window of its own; the window id it reported.
struct OtherProgram {
    std::unique_ptr<testsupport::Child> child;
    unsigned long window = 0;
};
OtherProgram start_other_program(const std::string& mode, const std::string& title);

// The X parent of a window (0 when it has none or is gone).
unsigned long x_parent(plat::HWND hwnd);

}  // namespace coretest
