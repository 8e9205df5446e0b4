// X errors: trapped around the requests that may fail, never fatal.
#include <unistd.h>

#include <vector>

#include "platform/detail/x11.h"

namespace plat::detail {

namespace {
struct TrapState {
    unsigned long first_serial;
    int error_code;
};
std::vector<TrapState>& traps() {
    static auto* t = new std::vector<TrapState>;  // never destroyed
    return *t;
}

// Only records: Xlib forbids requests from inside the handler.
int on_error(Display*, XErrorEvent* e) {
    auto& t = traps();
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        if (e->serial >= it->first_serial) {
            if (!it->error_code) it->error_code = e->error_code;
            break;
        }
    }
    return 0;
}

// The connection is gone (the server ended): nothing is left to do.
int on_io_error(Display*) { _exit(0); }

// Whether a request sent may still have an error on its way. Once the server
// is known to have handled the last one (its reply has come back), every
// error before it has come back too, in order, and no sync is needed.
bool unanswered_requests() {
    return LastKnownRequestProcessed(display()) != NextRequest(display()) - 1;
}
}  // namespace

void install_error_handlers() {
    XSetErrorHandler(on_error);
    XSetIOErrorHandler(on_io_error);
}

XErrorTrap::XErrorTrap() {
    auto& t = traps();
    saved_depth_ = static_cast<int>(t.size());
    first_serial_ = NextRequest(display());
    t.push_back({first_serial_, 0});
}

XErrorTrap::~XErrorTrap() {
    auto& t = traps();
    // Errors of our requests must arrive while we still hold them.
    if (static_cast<int>(t.size()) > saved_depth_ && NextRequest(display()) > first_serial_ &&
        unanswered_requests()) {
        XSync(display(), False);
    }
    t.resize(static_cast<size_t>(saved_depth_));
}

bool XErrorTrap::failed() { return error_code() != 0; }

int XErrorTrap::error_code() {
    if (unanswered_requests()) XSync(display(), False);
    auto& t = traps();
    if (static_cast<int>(t.size()) <= saved_depth_) return 0;
    // Later requests of this trap are covered too; so is a fresh sync.
    first_serial_ = NextRequest(display());
    return t[static_cast<size_t>(saved_depth_)].error_code;
}

}  // namespace plat::detail
