/*
 * Starts Xvfb as a child process, learns its display number through a pipe, and on destruction
 * sends SIGTERM and waits before falling back to SIGKILL. One shared server lives in a file-level
 * global alongside the temporary folders made here. start_shared_xvfb points DISPLAY and HOME at
 * them, and cleanup, run at exit or by stop_shared_xvfb, stops the server and removes the folders.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {

Xvfb::Xvfb(const XvfbOptions& o) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child keeps only the write end, whose number is passed to Xvfb.
        close(fds[0]);
        // -displayfd picks a free display number and writes it to the pipe.
        std::string fd = std::to_string(fds[1]);
        std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height) + "x24";
        std::string dpi = std::to_string(o.dpi);
        std::vector<const char*> args = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                                         screen.c_str(), "-dpi", dpi.c_str(), "-nolisten", "tcp",
                                         "-noreset"};
        if (!o.glx) {
            args.push_back("-extension");
            args.push_back("GLX");
        }
        args.push_back(nullptr);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp("Xvfb", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    // Once the parent's copy is closed, read returns 0 if the child ends without writing (for
    // example _exit(127) after a failed exec), so number stays empty.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // 200 polls of 10 ms give the server about two seconds to stop before SIGKILL.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

namespace {
std::unique_ptr<Xvfb> g_server;
std::vector<std::string> g_temp_dirs;

void cleanup() {
    // Resetting destroys the Xvfb, which stops the server before the folders go.
    g_server.reset();
    for (auto& d : g_temp_dirs) {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
    }
    g_temp_dirs.clear();
}
}  // namespace

std::string make_temp_dir(const std::string& tag) {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, null-terminated copy.
    std::string templ = (std::filesystem::temp_directory_path() / ("zelvaro-" + tag + "-XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    g_temp_dirs.emplace_back(buf.data());
    return g_temp_dirs.back();
}

void start_shared_xvfb(const XvfbOptions& options) {
    g_server = std::make_unique<Xvfb>(options);
    setenv("DISPLAY", g_server->display().c_str(), 1);
    std::string home = make_temp_dir("home");
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    std::atexit(cleanup);
}

// Precondition: start_shared_xvfb has run, or g_server is null.
const std::string& shared_display() { return g_server->display(); }

void stop_shared_xvfb() { cleanup(); }

}  // namespace testsupport
