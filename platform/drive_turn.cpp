// The loads of one user take turns on drive C:.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/detail/files.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace plat {

namespace {

// In the drive's root, beside the folders the loads make and remove.
constexpr const char* kTurnFile = ".turn";

[[noreturn]] void cannot_lock(const std::string& why) {
    throw Failure("Drive C: cannot be locked: " + why, Failure::tell_user);
}

}  // namespace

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
    const detail::Place drive = detail::find_place("C:\\");
    // A regular file, opened afresh and for writing: NFS carries a lock on
    // such a file to the other machines (a lock on a folder stays on this
    // one), and a lock of ours elsewhere in this process is another holder.
    detail::Fd file(openat(drive.folder.get(), kTurnFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           0600));
    if (file.get() < 0) cannot_lock(std::string(kTurnFile) + ": " + (errno == ELOOP ? "it is a link" : strerror(errno)));
    struct stat st;
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) cannot_lock(std::string(kTurnFile) + " is not a file");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) cannot_lock(strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline)
            throw Failure("Drive C: is in use by another program of this user", Failure::tell_user);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DriveTurn turn;
    turn.fd_ = file.release();
    return turn;
}

}  // namespace plat
