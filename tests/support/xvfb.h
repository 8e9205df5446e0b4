// A private X server for a test run: Xvfb on a free display number, stopped
// by its process id.
#pragma once
#include <sys/types.h>

#include <string>

namespace testsupport {

struct XvfbOptions {
    int width = 1024;
    int height = 768;
    int dpi = 96;
    bool glx = true;
};

class Xvfb {
public:
    explicit Xvfb(const XvfbOptions& options = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }  // ":N"

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Starts one Xvfb for the whole test program, sets DISPLAY to it, and gives
// drive C: and the settings a fresh private HOME. Use from main() before
// RUN_ALL_TESTS.
void start_shared_xvfb(const XvfbOptions& options = {});
const std::string& shared_display();
// Stops the shared server and removes the temporary folders.
void stop_shared_xvfb();

// A fresh temporary folder (removed at exit of the test program).
std::string make_temp_dir(const std::string& tag);

}  // namespace testsupport
