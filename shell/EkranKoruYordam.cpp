/*
 * Runs the mode picked by the command line's first two characters and holds the state the forms
 * share: /C shows the key chart, /S guards the desktop and shows the viewer unless a window
 * already bears the caption, /P loads the preview into the named host, and /A runs the password
 * change. The password setting is read from the registry as text and is on when it starts with a
 * non-zero number; exit_guard prompts only then.
 */
#include "shell/EkranKoruYordam.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/app.h"
#include "platform/failure.h"
#include "platform/password.h"
#include "platform/registry.h"
#include "platform/user32.h"
#include "shell/FrmAyarlar.h"
#include "shell/FrmOnizleme.h"
#include "viewer/Form1.h"
#include "viewer/numeric.h"

namespace EkranKoruYordam {

const char* const saver_caption = "Zelvaro Ekran Koruyucusu";
const char* const application_title = "Zelvaro Ekran Koruyucusu";
const char* const contact_phone = "+90 212 555 01 23";

plat::HWND host_window = 0;
std::int16_t pixel_twips_x = 0;
std::int16_t pixel_twips_y = 0;
std::int16_t preview_embedded = 0;
plat::RECT host_rect{};
plat::LONG preview_old_proc = 0;
bool password_check_running = false;

std::string mode_of(const std::string& argument_text) {
    // E.g. "/p 123" gives "/P"; a one-character text stays one character and matches no mode.
    std::string mode = argument_text.substr(0, 2);
    for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return mode.empty() ? "/S" : mode;
}

namespace {
// The number at the start of a text: leading blanks skipped, an optional
// sign and decimal fraction; false when no digit comes.
bool leading_number(const std::string& text, double* value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Keep only what can continue a plain decimal number.
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    // One sign, then digits, then a point and digits: " 7.5x" gives 7.5 and "-.5" gives -0.5,
    // while " .x" has no digit and fails.
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        number += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            number += text[i++];
            digits = true;
        }
    }
    if (!digits) return false;
    *value = std::strtod(number.c_str(), nullptr);
    return true;
}
}  // namespace

plat::HWND parse_handle(const std::string& argument_text) {
    // "/P 12345" gives 12345; "/P:7" gives 0, since only blanks may come before the number.
    if (argument_text.size() <= 2) return 0;
    double number = 0;
    if (!leading_number(argument_text.substr(2), &number)) return 0;
    const double rounded = num::round_even(number);
    // A handle that cannot be a window must not name a wrong one.
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<plat::HWND>(rounded);
}

bool is_caption_free(const std::string& caption) {
    return plat::FindWindowA(nullptr, caption.c_str()) == 0;
}

void Main() {
    // Whole twips per pixel, which the preview multiplies by the host's size in pixels.
    pixel_twips_x = static_cast<std::int16_t>(num::round_even(plat::Screen.TwipsPerPixelX()));
    pixel_twips_y = static_cast<std::int16_t>(num::round_even(plat::Screen.TwipsPerPixelY()));
    const std::string arguments = plat::Command();
    const std::string mode = mode_of(arguments);
    // Any other mode shows no form.
    if (mode == "/C") {
        FrmAyarlar.Show();
    } else if (mode == "/S") {
        if (is_caption_free(saver_caption)) {
            // guard_desktop ends the program when it cannot hold the input, so the viewer shows
            // only with the input held or with no password to ask.
            guard_desktop();
            Form1.Show();
        }
    } else if (mode == "/P") {
        host_window = parse_handle(arguments);
        plat::Load(FrmÖnizleme);
    } else if (mode == "/A") {
        change_password();
    }
}

void change_password() {
    // E.g. "/A 4242" makes window 4242 the owner of the dialog.
    host_window = parse_handle(plat::Command());
    plat::PwdChangePasswordA("SCRSAVE", host_window, 0, 0);
}

std::string registry_value_text(std::int32_t root_key, const std::string& subkey,
                                const std::string& value_name) {
    // Only the seven predefined roots; an open key's handle is positive.
    if (root_key < -2147483647 - 1 || root_key > -2147483642) return "";
    plat::HKEY key = 0;
    if (plat::RegOpenKeyExA(root_key, subkey.c_str(), 0, plat::KEY_READ, &key) != 0) return "";
    std::string text;
    unsigned char buffer[255];
    // Blank-filled so that bytes past a string value's data are spaces.
    std::memset(buffer, ' ', sizeof buffer);
    plat::DWORD size = sizeof buffer;
    plat::DWORD type = 0;
    if (plat::RegQueryValueExA(key, value_name.c_str(), nullptr, &type, buffer, &size) == 0 && size != 0) {
        std::string whole;
        if (type == plat::REG_DWORD) {
            // Three bytes in a signed 32-bit sum, the fourth added in double
            // precision, the whole held as a float.
            const std::int32_t low = buffer[0] + 256 * buffer[1] + 65536 * buffer[2];
            const auto value = static_cast<float>(low + 16777216.0 * buffer[3]);
            char formatted[64];
            // E.g. bytes 01 00 00 00 give 1 and "001", which the cut at the reported size 4 less
            // one keeps whole.
            std::snprintf(formatted, sizeof formatted, "%03.0f", static_cast<double>(value));
            whole = formatted;
        } else {
            whole.assign(reinterpret_cast<const char*>(buffer), sizeof buffer);
        }
        // A string's size counts its terminating null, so "1" stored as 2 bytes gives "1".
        text = whole.substr(0, size - 1);
    }
    plat::RegCloseKey(key);
    return text;
}

bool password_in_use() {
    const std::string text =
        registry_value_text(plat::HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaveUsePassword");
    double number = 0;
    // No leading number, as with "" after a failed read, counts as off; "001" counts as on.
    return leading_number(text, &number) && number != 0;
}

void guard_desktop() {
    // A damaged store asks too (and lets nobody in); no store asks nothing.
    if (!password_in_use() || !plat::screen_saver_password_set()) return;
    plat::BOOL was_running = 0;
    // Non-zero means the input is held; was_running only receives the former state.
    if (plat::SystemParametersInfoA(plat::SPI_SETSCREENSAVERRUNNING, 1, &was_running, 0)) return;
    plat::report_failure(
        "another program holds the keyboard or the pointer, so the screen cannot be guarded; the screen saver "
        "does not start");
    plat::End(1);
}

bool check_password() {
    return static_cast<std::int16_t>(plat::VerifyScreenSavePwd(Form1.hWnd())) != 0;
}

bool exit_guard() {
    // While a prompt is open, further exit requests are refused instead of opening a second
    // prompt.
    if (password_check_running) return false;
    if (!password_in_use()) return true;
    password_check_running = true;
    // Cleared as soon as the check returns, however it returns.
    struct Clear {
        ~Clear() { password_check_running = false; }
    } clear;
    return check_password();
}

}  // namespace EkranKoruYordam
