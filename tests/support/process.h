// Runs the built program (or another command) as a child process.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Path of the built program that users run (set by CMake).
std::string zelvaro_path();
// Path of its test build from the same sources, which also reads the test
// seams' settings from the environment (ZELVARO_TEST_...).
std::string seamed_zelvaro_path();

// Takes from this process the powers by which root passes over file modes,
// so that it meets them as any user does (for a child process; as another
// user it does so already). False when they cannot be taken.
bool meet_file_modes_as_a_user();

// The viewer form's caption, by which tests find its window.
inline constexpr const char* kViewerCaption = "Zelvaro Ekran Koruyucusu";

class Child {
public:
    // Starts argv[0] with the given arguments; env entries are added to (or
    // override) the current environment.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    ~Child();  // kills it if still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to timeout; returns true when the process has ended.
    bool wait_exit(std::chrono::milliseconds timeout);
    bool running();
    bool exited_normally(int code = 0) const;
    std::string output();  // stdout and stderr so far
    void kill_now();

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    std::string out_path_;
};

}  // namespace testsupport
