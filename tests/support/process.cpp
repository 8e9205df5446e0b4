/*
 * Gives the program's paths from build-time macros, drops root's file-permission capabilities, and
 * runs commands through Child, which forks, sends the child's stdout and stderr to a file in a
 * fresh temp folder, and reaps it with waitpid. Once reaped_ is set, status_ holds the final
 * status and the process is neither killed nor waited for again.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/xvfb.h"

namespace testsupport {

std::string zelvaro_path() { return ZELVARO_EXECUTABLE; }
std::string seamed_zelvaro_path() { return ZELVARO_SEAMED_EXECUTABLE; }

// Only the effective set is cleared, for CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER;
// version 3 of the interface spreads each set over two 32-bit words, hence data[cap / 32] and bit
// cap % 32.
bool meet_file_modes_as_a_user() {
    if (geteuid() != 0) return true;
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &head, data) != 0) return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return syscall(SYS_capset, &head, data) == 0;
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    // The path is made before fork so that parent and child use the same file.
    out_path_ = make_temp_dir("out") + "/output.txt";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // setenv runs only in the child, so the test process's own environment is left as it was.
        for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        int fd = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If the file cannot be opened, the child keeps the stdout and stderr it inherited.
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; 127 is the shell's code for a command that cannot be
        // run, and _exit skips the atexit handlers and the stdio buffers copied from the parent.
        _exit(127);
    }
}

Child::~Child() { kill_now(); }

void Child::kill_now() {
    // Blocks until the killed process is reaped, so status_ is final afterwards.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
    }
}

bool Child::running() {
    if (reaped_) return false;
    // WNOHANG makes this a non-blocking check; the status is stored by the first call that sees
    // the exit.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

bool Child::wait_exit(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// False until running, wait_exit or kill_now has reaped the child, and also when it ended by a
// signal, such as kill_now's SIGKILL.
bool Child::exited_normally(int code) const {
    return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == code;
}

std::string Child::output() {
    std::ifstream in(out_path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace testsupport
