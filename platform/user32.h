// Window services over X11: procedures and messages, window lookup, parent
// changes, stacking, activation and the cursor.
#pragma once
#include <string>

#include "platform/types.h"

namespace plat {

// The 32-bit value that stands for a procedure (registers it on first use).
LONG AddressOf(WNDPROC proc);

// With GWL_WNDPROC: makes the procedure given as a 32-bit value the window's
// procedure and returns the previous one; 0 when the window is not one of
// the program's (or not a window at all), and nothing changes then.
LONG SetWindowLongA(HWND hwnd, int index, LONG value);

// Runs the procedure given as a 32-bit value and returns its result; 0 when
// the value names no procedure.
LRESULT CallWindowProcA(LONG proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers a message through the window's current procedure, now.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The toolkit's default procedure: turns messages into form and control
// events. Every window of the program starts with it.
LRESULT DefaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Searches the top-level windows of every program on the display, hidden ones
// included, for one whose title equals the caption without regard to case.
// The class name must be null (any class). Returns 0 when none matches.
HWND FindWindowA(const char* class_name, const char* caption);

// Makes child a child of new_parent (0: the root), at the same place relative
// to the new parent's client area. Works with windows of other programs.
// Returns the previous parent, or 0 when the call fails (nothing changes).
HWND SetParent(HWND child, HWND new_parent);

// Client rectangle in pixels (left and top 0). Returns 0 and leaves rect
// unchanged when the handle names no window.
BOOL GetClientRect(HWND hwnd, RECT* rect);

// Non-zero when the handle names an existing window.
BOOL IsWindow(HWND hwnd);

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);

// The program's active top-level window, or 0 when a window of another
// program (or none) has the focus.
HWND GetActiveWindow();

// SystemParametersInfoA with SPI_SETSCREENSAVERRUNNING: ui_param non-zero
// tells the system that a screen saver guarded by a password runs. Until it is
// turned off again, the program holds the keyboard and the pointer (active
// grabs on the root window, with owner events; keys reported outside the
// program's windows go to a password prompt while one shows, else to the
// viewer), so the desktop's shortcuts do not fire and no key or click reaches
// another program; the program's own windows get their input as before. A
// borderless form loaded meanwhile is one no window manager manages; a
// full-screen one is kept on the root, mapped, full screen and above other
// programs' windows. Turning it on waits up to 4 s for both to be free,
// holding neither meanwhile; when they are not, the call returns 0. pv_param, when not null, is a BOOL that
// receives the previous state. Returns 0 for any other action.
constexpr UINT SPI_SETSCREENSAVERRUNNING = 97;
BOOL SystemParametersInfoA(UINT action, UINT ui_param, void* pv_param, UINT win_ini);

// Display count of the cursor: hidden over the program's windows while the
// count is below 0. Returns the new count.
int ShowCursor(BOOL show);
int cursor_display_count();

// Cursor position in screen pixels.
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

}  // namespace plat
