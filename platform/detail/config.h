// The program's per-user settings folder (not for the system's code).
#pragma once
#include <string>

namespace plat::detail {

// $HOME when it is absolute, else the user's entry in the password
// database; "" when there is none.
std::string home_folder();

// ${XDG_CONFIG_HOME:-$HOME/.config}/zelvaro, as a path; nothing is made.
// A relative XDG_CONFIG_HOME is ignored. Throws Failure without a home folder.
std::string config_folder();

// Makes every missing folder of an absolute path with mode 0700 (after the
// umask unless whatever_the_umask). Throws Failure when one cannot be made.
void make_private_folders(const std::string& path, bool whatever_the_umask = false);

}  // namespace plat::detail
