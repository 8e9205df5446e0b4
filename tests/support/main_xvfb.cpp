// Test main for programs that need X: one private Xvfb for the whole run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/xvfb.h"

extern "C" void __lsan_do_leak_check() __attribute__((weak));

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::start_shared_xvfb();
    const int rc = RUN_ALL_TESTS();
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    // The layer ends quietly when its display goes away; leave before the
    // server stops so that nothing can turn a failed run into a clean exit.
    std::fflush(nullptr);
    testsupport::stop_shared_xvfb();
    _exit(rc);
}
