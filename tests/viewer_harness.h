// Runs the viewer in the test process: the real layer on the test's Xvfb,
// with End() turned into an exception that the tests catch.
#pragma once
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/app.h"
#include "viewer/Form1.h"

namespace viewertest {

struct ProgramEnded {};

// Loads and shows Form1 once for the whole test program.
void start_viewer();

// The view state as the load left it, before the first timer tick.
struct ViewState {
    std::int32_t fov;
    float scale, rot_x, rot_y, rot_z;
};
const ViewState& state_after_load();

// Runs the loop for a while.
void pump(int ms);

// Runs fn and tells whether it ended the program (and resets the end state).
template <class Fn>
bool ends_program(Fn&& fn) {
    try {
        fn();
    } catch (const ProgramEnded&) {
        plat::reset_after_end();
        return true;
    }
    return false;
}

// Frames presented while fn runs.
template <class Fn>
long frames_during(Fn&& fn) {
    const long before = plat::frames_presented();
    fn();
    return plat::frames_presented() - before;
}

// Resizes Form1's client area (pixels) and lets the resize arrive.
void resize_viewer(int width, int height);

// Puts the view state back to the start values.
void reset_view();

}  // namespace viewertest
