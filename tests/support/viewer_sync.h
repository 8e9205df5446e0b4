// Sync points with a running viewer, seen from outside the program.
#pragma once
#include <X11/Xlib.h>

#include <chrono>

#include "tests/support/xclient.h"

namespace testsupport {

// The viewer's tour timer gives the keyboard focus back to the drawing
// surface at every tick, and the program's loop runs a timer only once every
// input it has read is handled. So this waits until the focus is on the
// surface, then, three times over, moves it to the form itself and waits for
// a tick to take it back. On true the viewer has handled every input sent
// before the call, what it drew for them has reached the server, and a whole
// tick of the tour timer has run with the focus inside the viewer (the
// notice timer's one tick can answer one round, not two). False when a
// round was not answered within the timeout.
// The viewer sends a key or a wheel turn where the focus is when it reads
// it: call this only when none is on its way (pointer moves are safe).
bool wait_for_viewer_to_catch_up(XClient& x, Window form,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testsupport
