// The message loop: one thread, waiting on the X connection until the
// nearest timer deadline.
#include "platform/detail/core.h"

#include <poll.h>

#include <cstdlib>

#include "platform/app.h"

namespace plat {
namespace detail {

bool dispatch_queued();  // messages.cpp
bool work_waiting();
void forget_all_work();

namespace {
bool g_ending = false;
std::function<void()>& end_hook() {
    // Heap-allocated and never deleted, so the hook object is not destroyed when std::exit in End
    // tears down static objects.
    static auto* hook = new std::function<void()>;
    return *hook;
}

// Sleeps on the connection until input arrives or the time comes.
void wait_on_connection(Clock::time_point until) {
    Display* dpy = display();
    XFlush(dpy);
    // Events Xlib has already read into its own buffer would not wake ppoll on the socket, so any
    // queued event ends the wait at once.
    if (XEventsQueued(dpy, QueuedAfterFlush) > 0) return;
    pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
    // No timer and no deadline: a null timeout makes ppoll block until the connection has input.
    if (until == Clock::time_point::max()) {
        ppoll(&pfd, 1, nullptr, nullptr);
        return;
    }
    auto now = Clock::now();
    if (until <= now) return;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
    // The remaining time is split into seconds and nanoseconds; for example, 1.5 s left gives
    // 1500000000 ns, so ts is {1, 500000000}.
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ppoll(&pfd, 1, &ts, nullptr);
}
}  // namespace

bool ending() { return g_ending; }

// Does at most one unit of work: first all pending X events are read, then one queued message is
// dispatched, or else one due timer runs. Returns false when it did nothing or the program is
// ending.
bool dispatch_one() {
    if (g_ending || !display()) return false;
    read_x_events();
    if (g_ending) return false;
    if (dispatch_queued()) return true;
    return tick_due_timer();
}

void wait_for_work(Clock::time_point deadline) {
    if (work_waiting()) return;
    Clock::time_point t = next_timer_deadline();
    // Wakes at the earlier of the next timer and the caller's deadline.
    if (deadline < t) t = deadline;
    wait_on_connection(t);
}

// Reads events but dispatches no queued messages, so done() must be able to see its answer in what
// translate_event records.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = Clock::now() + timeout;
    for (;;) {
        read_x_events();
        if (done()) return true;
        if (Clock::now() >= end) return false;
        wait_on_connection(end);
    }
}

}  // namespace detail

using namespace detail;

void run() {
    if (!started()) return;
    while (!ending() && !loaded_forms().empty()) {
        // Sleeps only when nothing was dispatched, and stops once End was called or no form is
        // loaded.
        if (!dispatch_one()) wait_for_work(Clock::time_point::max());
    }
}

void run_for(std::chrono::milliseconds duration) {
    if (!started()) return;
    auto end = Clock::now() + duration;
    while (!ending() && Clock::now() < end) {
        if (!dispatch_one()) wait_for_work(end);
    }
    XFlush(display());
}

void DoEvents() {
    if (!started()) return;
    // Bounded so that handlers that keep posting work cannot keep DoEvents running forever.
    for (int i = 0; i < 100000 && dispatch_one(); ++i) {
    }
    XFlush(display());
}

void End(int status) {
    g_ending = true;
    if (display()) XSync(display(), False);
    // Run from a copy, so a hook that calls set_end_hook does not destroy the function while it is
    // still running.
    std::function<void()> hook = end_hook();
    if (hook) hook();
    std::exit(status);
}

void set_end_hook(std::function<void()> hook) { end_hook() = std::move(hook); }

// Clears the ending flag and drops every queued message, pending paint and pending mouse move.
void reset_after_end() {
    g_ending = false;
    forget_all_work();
}

}  // namespace plat
