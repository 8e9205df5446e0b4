// Screen-saver password services: the change dialog and the test prompt,
// over a store that keeps only a salted slow hash of the password.
//
// The password of provider "SCRSAVE" lives as one crypt(3) hash line
// (yescrypt, or SHA-512 crypt where yescrypt is not available) in
// ${XDG_CONFIG_HOME:-$HOME/.config}/zelvaro/scrsave-password, mode 0600.
// The password itself is never written, logged or shown.
#pragma once
#include <string>

#include "platform/registry.h"
#include "platform/types.h"

namespace plat {

constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_CANCELLED = 1223;

// Runs the modal dialog that changes the password of the provider, owned by
// parent (0, or a handle that names no window: no owner). It asks for the
// old password when one is set, the new one and its confirmation; a wrong
// old password or a mismatch is said in the dialog, which stays open. An
// empty new password (typed twice) removes the password. Returns 0 when the
// password was changed, ERROR_CANCELLED when the user cancelled,
// ERROR_NOT_SUPPORTED for a provider other than "SCRSAVE" (no dialog) or
// when no display is open. The reserved arguments are ignored.
DWORD PwdChangePasswordA(const char* provider, HWND parent, DWORD reserved1, DWORD reserved2);

// The password test: when a password is set, a modal prompt owned by owner,
// above every window (a full-screen topmost form included), takes the
// keyboard and the pointer until it is answered. Returns non-zero when the
// typed password is right, 0 when it is wrong or the prompt is cancelled
// (Escape, Cancel). When no password has ever been set it accepts at once,
// without a prompt. A store that cannot be read accepts nothing. The
// program's messages and timers go on being dispatched while it waits.
BOOL VerifyScreenSavePwd(HWND owner);

// The store behind both services.
std::string screen_saver_password_path();
bool screen_saver_password_set();  // a password (readable or not) is stored
// Stores the password's hash (an empty password removes it). Throws Failure.
void set_screen_saver_password(const char* password);
// True when a password is stored, readable, and equals the one given.
bool screen_saver_password_matches(const char* password);

}  // namespace plat
