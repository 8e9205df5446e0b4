// The loads of one user take turns on drive C:.
#include <errno.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include "platform/detail/files.h"
#include "platform/failure.h"
#include "platform/files.h"

extern "C" long long zelvaro_drive_turn_wait_ms(long long asked);

namespace plat {

DriveTurn::~DriveTurn() {
    if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

DriveTurn& DriveTurn::operator=(DriveTurn&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

DriveTurn take_drive_turn(std::chrono::milliseconds timeout) {
    timeout = std::chrono::milliseconds(zelvaro_drive_turn_wait_ms(timeout.count()));
    // The drive's own folder, opened afresh: a lock of ours elsewhere in this
    // process is another holder too.
    detail::Place drive = detail::find_place("C:\\");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (flock(drive.folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK)
            throw Failure(std::string("Drive C: cannot be locked: ") + strerror(errno), Failure::tell_user);
        if (std::chrono::steady_clock::now() >= deadline)
            throw Failure("Drive C: is in use by another program of this user", Failure::tell_user);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DriveTurn turn;
    turn.fd_ = drive.folder.release();
    return turn;
}

}  // namespace plat
