// The application and screen objects, the command line, the message loop
// and the end of the program.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace plat {

// Opens the X display named by DISPLAY and records the command line
// (argv[1..] joined by blanks is the argument text). Throws Failure when no
// display can be opened.
void startup(int argc, char** argv);

// True once startup() has opened the display.
bool started();

// Runs the message loop until no form is loaded (or the program ends).
// Call after Main has returned.
void run();

// Runs the message loop for the given time, then returns (tests, benches).
// Returns early if the program ended through End() with an end hook set.
void run_for(std::chrono::milliseconds duration);

// Dispatches what is pending now and returns.
void DoEvents();

// Ends the program at once: no further event of any form is raised. The
// process exits with the given status.
[[noreturn]] void End(int status = 0);

// Tests replace what End() does after it has stopped all dispatch (by default
// the process exits with End's status). The hook must not return normally
// (throw, for instance); if it does, the process exits.
void set_end_hook(std::function<void()> hook);

// Clears the end state so that an in-process test can go on after End().
void reset_after_end();

// The argument text of the command line (what follows the program's name).
std::string Command();

// Timers never tick faster than this, whatever interval is asked.
constexpr int kMinTimerIntervalMs = 16;

struct AppObject {
    std::string Path() const;     // folder of the executable, Windows form
    std::string EXEName() const;  // file name without folder and extension
    std::string Title() const;    // the application title
    void Title(const std::string& title);
    bool TaskVisible() const;
    void TaskVisible(bool visible);  // false: every form leaves the task list
};

struct ScreenObject {
    float Width() const;   // twips
    float Height() const;  // twips
    float TwipsPerPixelX() const;  // 1440 / dots per inch: 15 at 96 dpi
    float TwipsPerPixelY() const;
};

extern AppObject App;
extern ScreenObject Screen;

// Number of frames presented by SwapBuffers since the start.
long frames_presented();

}  // namespace plat
