// The program's per-user settings folder (not for the system's code).
#pragma once
#include <string>

namespace plat::detail {

// ${XDG_CONFIG_HOME:-$HOME/.config}/zelvaro, as a path; nothing is made.
// A relative XDG_CONFIG_HOME is ignored. Throws Failure without a home folder.
std::string config_folder();

// Makes every missing folder of an absolute path with mode 0700.
// Throws Failure when one cannot be made.
void make_private_folders(const std::string& path);

}  // namespace plat::detail
