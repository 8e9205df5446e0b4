/*
 * Gives a fixed system folder path, first passing MkDir calls for it and its parent to skip.
 */
#include <cstring>
#include <string>

#include "platform/failure.h"
#include "platform/files.h"

namespace plat {

unsigned GetSystemDirectoryA(char* buffer, unsigned size) {
    static const std::string folder = "C:\\Windows\\System32";
    skip([] { MkDir("C:\\Windows"); });
    skip([] { MkDir(folder); });
    // A size under 20 copies nothing and returns 20, the size needed; otherwise the path is copied
    // with its NUL and 19 is returned.
    if (size <= folder.size()) return static_cast<unsigned>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<unsigned>(folder.size());
}

}  // namespace plat
