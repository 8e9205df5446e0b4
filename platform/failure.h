// The layer's failure and the two ways the system's routines meet it:
// skip the failing step and go on, or run a handler (a box, then the end).
#pragma once
#include <stdexcept>
#include <string>
#include <utility>

namespace plat {

// Raised by a platform service that cannot do what it was asked.
//
// Most failures are ones that skip-and-continue expects and the user never
// notices. One that changes what the user gets (a white panorama: the drive
// refused, or no turn on it) is told: whoever drops it first writes its
// message to stderr, so that it is never lost silently.
class Failure : public std::runtime_error {
public:
    enum Tell { tell_user };
    explicit Failure(const std::string& what) : std::runtime_error(what) {}
    Failure(const std::string& what, Tell) : std::runtime_error(what), told_(true) {}
    bool tells_user() const { return told_; }

private:
    bool told_ = false;
};

// Writes one line "zelvaro: <message>" to stderr, so that whoever started the
// program can tell what went wrong.
void report_failure(const std::string& message);

// A failure that is dropped here: its line, when it tells the user.
inline void drop(const Failure& failure) {
    if (failure.tells_user()) report_failure(failure.what());
}

// Skip-and-continue: runs one step; a failure inside it is dropped.
template <class Step>
void skip(Step&& step) noexcept {
    try {
        std::forward<Step>(step)();
    } catch (const Failure& failure) {
        drop(failure);
    }
}

// Skip-and-continue for a routine that tells the user at most one line: the
// first failure that tells is written at once, and the first silent failure
// of the steps that the routine's result needs is kept, for the routine to
// tell at its end if the result did not come.
class SkipOnce {
public:
    template <class Step>
    void skip(bool result_needs_it, Step&& step) noexcept {
        try {
            std::forward<Step>(step)();
        } catch (const Failure& failure) {
            if (failure.tells_user() && !told_) {
                drop(failure);
                told_ = true;
            } else if (result_needs_it && why_.empty()) {
                why_ = failure.what();
            }
        }
    }
    bool told() const { return told_; }
    const std::string& why() const { return why_; }
    void why(const std::string& text) { why_ = text; }

private:
    bool told_ = false;
    std::string why_;
};

// Runs a routine under one failure handler: the first failure abandons the
// remaining steps and runs the handler instead.
template <class Body, class Handler>
void on_failure(Body&& body, Handler&& handler) {
    try {
        std::forward<Body>(body)();
    } catch (const Failure& failure) {
        drop(failure);
        std::forward<Handler>(handler)();
    }
}

// The end of a set-up that cannot go on: the message goes to stderr as well,
// the box is shown, and once it is answered the program ends with a failure
// status.
[[noreturn]] void fail_with_box(const std::string& text, int style, const std::string& title);

}  // namespace plat
