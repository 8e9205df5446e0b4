// Test main for programs that need X: one private Xvfb for the whole run.
#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::start_shared_xvfb();
    return RUN_ALL_TESTS();
}
