// Start-up and mode dispatch, the single-instance test, the handle parse and
// the shell's state; the exit guard in front of every exit of the viewer.
#pragma once
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace EkranKoruYordam {

// The caption that every form of the program bears.
extern const char* const saver_caption;
// Texts of the build.
extern const char* const application_title;
extern const char* const contact_phone;

// Shell state.
extern plat::HWND host_window;
extern std::int16_t pixel_twips_x;
extern std::int16_t pixel_twips_y;
extern std::int16_t preview_embedded;
extern plat::RECT host_rect;
extern plat::LONG preview_old_proc;
extern bool password_check_running;

void Main();
bool is_caption_free(const std::string& caption);

// The mode: the first two characters of the argument text in upper case;
// "/S" when the text is empty.
std::string mode_of(const std::string& argument_text);
// The window handle after the mode switch: the leading number from the
// third character on, to the nearest integer (halves to even); 0 when there
// is none or when it lies outside the signed 32-bit range.
plat::HWND parse_handle(const std::string& argument_text);

// "/A" mode: the system's password change, owned by the window named on
// the command line.
void change_password();
// One registry value as text: a REG_DWORD formatted "000", any other type
// as its bytes, cut to the reported size less one. "" for a root key other
// than the seven predefined ones (no registry call then) and on any failure.
std::string registry_value_text(std::int32_t root_key, const std::string& subkey,
                                const std::string& value_name);
// True when the desktop setting asks for the screen-saver password.
bool password_in_use();
// When the viewer's exit would ask for a password (the setting on and a
// password stored), the keyboard and the pointer are held before the viewer
// shows and for as long as it runs, so the desktop's shortcuts cannot show
// what it covers. When another program keeps them, the program says so and
// ends with status 1 instead of showing a screen that looks guarded.
void guard_desktop();
// The system's password test, the viewer's form owning its prompt.
bool check_password();
// True when the exit may go on.
bool exit_guard();

}  // namespace EkranKoruYordam
