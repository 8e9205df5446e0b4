// The per-user settings folder under the XDG configuration directory.
#include "platform/detail/config.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/failure.h"

namespace plat::detail {

// Each source counts only when it is an absolute path; with neither, the caller gets "".
std::string home_folder() {
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    return {};
}

// A relative XDG_CONFIG_HOME falls back to the home folder.
std::string config_folder() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zelvaro";
    const std::string home = home_folder();
    if (home.empty()) throw Failure("no home folder for the settings");
    return home + "/.config/zelvaro";
}

// Walks the path one prefix at a time from after the leading '/': "/a/b" checks "/a", then "/a/b".
void make_private_folders(const std::string& path, bool whatever_the_umask) {
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        // Skips empty components, such as those made by "//".
        if (next > pos) {
            const std::string part = path.substr(0, next);
            struct stat st;
            if (stat(part.c_str(), &st) != 0) {
                // EEXIST is tolerated because another process may make the folder between stat and
                // mkdir.
                if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                    throw Failure("cannot make folder \"" + part + "\": " + strerror(errno));
                // mkdir's mode went through the umask.
                if (whatever_the_umask) chmod(part.c_str(), 0700);
            } else if (!S_ISDIR(st.st_mode)) {
                // An existing prefix that is not a folder stops the walk.
                throw Failure("\"" + part + "\" is not a folder");
            }
        }
        pos = next + 1;
    }
}

}  // namespace plat::detail
