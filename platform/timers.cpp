// Timers: at most one pending tick each, never faster than the minimum
// interval, ticking only while their form is loaded.
#include "platform/detail/core.h"

#include <algorithm>
#include <vector>

#include "platform/app.h"

namespace plat {

struct Timer::Schedule {
    detail::Clock::time_point deadline{};
    bool running = false;
};

struct TimerAccess {
    static std::vector<Timer*>& all() {
        static auto* timers = new std::vector<Timer*>;  // never destroyed
        return *timers;
    }
    static detail::Clock::duration period(const Timer& t) {
        return std::chrono::milliseconds(std::max(t.interval_, kMinTimerIntervalMs));
    }
    static bool form_loaded(const Timer& t) { return t.parent_->owner_form().Loaded(); }
    static void reschedule(Timer& t) {
        Timer::Schedule& s = *t.schedule_;
        s.running = t.enabled_ && t.interval_ > 0 && form_loaded(t);
        if (s.running) s.deadline = detail::Clock::now() + period(t);
    }
    static Timer::Schedule& schedule(Timer& t) { return *t.schedule_; }
};

Timer::Timer(Container& parent) : parent_(&parent), schedule_(std::make_unique<Schedule>()) {
    TimerAccess::all().push_back(this);
    // A timer made on a loaded form starts at once.
    if (parent.hWnd()) TimerAccess::reschedule(*this);
}

Timer::~Timer() {
    auto& all = TimerAccess::all();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void Timer::Interval(int ms) {
    if (ms == interval_) return;
    interval_ = ms;
    TimerAccess::reschedule(*this);
}

void Timer::Enabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    TimerAccess::reschedule(*this);
}

namespace detail {

void start_form_timers(Form& f) {
    for (Timer* t : TimerAccess::all())
        if (&t->owner_form() == &f) TimerAccess::reschedule(*t);
}

void stop_form_timers(Form& f) {
    for (Timer* t : TimerAccess::all())
        if (&t->owner_form() == &f) TimerAccess::schedule(*t).running = false;
}

Clock::time_point next_timer_deadline() {
    Clock::time_point next = Clock::time_point::max();
    for (Timer* t : TimerAccess::all()) {
        auto& s = TimerAccess::schedule(*t);
        if (s.running && s.deadline < next) next = s.deadline;
    }
    return next;
}

bool tick_due_timer() {
    auto now = Clock::now();
    Timer* due = nullptr;
    for (Timer* t : TimerAccess::all()) {
        auto& s = TimerAccess::schedule(*t);
        if (s.running && s.deadline <= now && (!due || s.deadline < TimerAccess::schedule(*due).deadline))
            due = t;
    }
    if (!due) return false;
    auto& s = TimerAccess::schedule(*due);
    // The next tick is one period on; a late timer does not catch up.
    s.deadline += TimerAccess::period(*due);
    if (s.deadline <= now) s.deadline = now + TimerAccess::period(*due);
    if (!TimerAccess::form_loaded(*due)) {
        s.running = false;
        return true;
    }
    // A grab that another client held at the last try may be free now.
    keep_input_held();
    std::function<void()> handler = due->OnTimer;
    if (handler && !ending()) handler();
    return true;
}

}  // namespace detail
}  // namespace plat
