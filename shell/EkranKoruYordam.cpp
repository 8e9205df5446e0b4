#include "shell/EkranKoruYordam.h"

#include <cctype>
#include <cstdlib>
#include <limits>

#include "platform/app.h"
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
    std::string mode = argument_text.substr(0, 2);
    for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return mode.empty() ? "/S" : mode;
}

plat::HWND parse_handle(const std::string& argument_text) {
    if (argument_text.size() <= 2) return 0;
    const std::string rest = argument_text.substr(2);
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    // Keep only what can continue a plain decimal number.
    std::string number;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) number += rest[i++];
    bool digits = false;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) {
        number += rest[i++];
        digits = true;
    }
    if (i < rest.size() && rest[i] == '.') {
        number += rest[i++];
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) {
            number += rest[i++];
            digits = true;
        }
    }
    if (!digits) return 0;
    const double rounded = num::round_even(std::strtod(number.c_str(), nullptr));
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
    pixel_twips_x = static_cast<std::int16_t>(num::round_even(plat::Screen.TwipsPerPixelX()));
    pixel_twips_y = static_cast<std::int16_t>(num::round_even(plat::Screen.TwipsPerPixelY()));
    const std::string arguments = plat::Command();
    const std::string mode = mode_of(arguments);
    if (mode == "/C") {
        FrmAyarlar.Show();
    } else if (mode == "/S") {
        if (is_caption_free(saver_caption)) Form1.Show();
    } else if (mode == "/P") {
        host_window = parse_handle(arguments);
        plat::Load(FrmÖnizleme);
    } else if (mode == "/A") {
        host_window = parse_handle(arguments);
    }
}

bool password_in_use() { return false; }

bool exit_guard() {
    if (password_check_running) return false;
    if (!password_in_use()) return true;
    return false;
}

}  // namespace EkranKoruYordam
