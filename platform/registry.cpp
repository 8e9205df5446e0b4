// The registry over a folder of small text files (the format is in registry.h).
#include "platform/registry.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/detail/config.h"
#include "platform/failure.h"

namespace plat {

namespace {

// Indexed by root_index, so the order must follow the root handles 0x80000000 to 0x80000006; each
// name is also the name of that root's folder in the store.
constexpr const char* kRootNames[] = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",  "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};
// read_small_file gives up on a value file once it has read more than this (1 MiB), reporting it
// as too large.
constexpr std::size_t kMaxValueFile = 1 << 20;  // far beyond any sensible value

// State shared by every registry call in the process: open maps each handle given out by
// RegOpenKeyExA to the folder it resolved to, next is where the search for a free handle starts,
// and stats counts calls.
struct Registry {
    std::map<HKEY, std::string> open;  // handle -> key folder
    HKEY next = 0x100;
    RegistryStats stats;
};
// Built on first use, so every entry point gets the same instance whatever the order of static
// initialisation.
Registry& reg() {
    static auto* r = new Registry;  // never destroyed: forms may close keys at exit
    return *r;
}

// Maps the seven root handles to 0..6, e.g. 0x80000001 gives 1 (HKEY_CURRENT_USER); any other
// handle, including every one from RegOpenKeyExA, gives -1.
int root_index(HKEY key) {
    const auto u = static_cast<std::uint32_t>(key);
    return u >= 0x80000000u && u <= 0x80000006u ? static_cast<int>(u - 0x80000000u) : -1;
}

// Declared ahead because folder_of needs it to find a root's folder.
std::string find_entry(const std::string& folder, const std::string& name, bool want_folder);

// The folder behind a root or an open key; nullopt for anything else.
std::optional<std::string> folder_of(HKEY key) {
    // Roots are not kept in open but resolved again on each call; a store folder that cannot be
    // worked out makes the root an invalid handle.
    if (int i = root_index(key); i >= 0) {
        std::string store;
        try {
            store = registry_folder();
        } catch (const Failure&) {
            return std::nullopt;
        }
        // When no folder of the root's name exists the path is still returned, so later lookups
        // under it end in ERROR_FILE_NOT_FOUND rather than a bad handle.
        std::string folder = find_entry(store, kRootNames[i], true);
        return folder.empty() ? store + "/" + kRootNames[i] : folder;
    }
    auto& open = reg().open;
    auto it = open.find(key);
    if (it == open.end()) return std::nullopt;
    return it->second;
}

// A name the store can hold as one file or folder name.
bool storable(const std::string& name) {
    // Refuses names that would name the folder itself, its parent, or reach more than one level
    // down.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The entry of folder whose name equals name without regard to case (the
// exact spelling first), of the wanted kind; empty when there is none.
std::string find_entry(const std::string& folder, const std::string& name, bool want_folder) {
    // stat follows links, so a link to a folder or file counts as that kind.
    auto is_kind = [want_folder](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && (want_folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    };
    if (is_kind(folder + "/" + name)) return folder + "/" + name;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    std::vector<std::string> matches;
    while (dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) matches.emplace_back(e->d_name);
    }
    closedir(dir);
    // With several spellings present ("FOO" and "Foo") byte order decides, so "FOO" is always the
    // one taken.
    std::sort(matches.begin(), matches.end());  // the same answer every time
    for (const std::string& m : matches)
        if (is_kind(folder + "/" + m)) return folder + "/" + m;
    return {};
}

// A value file that is there but cannot be taken reads as missing, which may
// turn a setting off that its writer meant on: say so, and where.
void say_unreadable(const std::string& path, const std::string& why) {
    report_failure(path + ": " + why + "; the value is taken as missing");
}

// An entry of the name that is neither a file nor a folder (a pipe, a
// dangling link); empty when there is none.
std::string find_odd_entry(const std::string& folder, const std::string& name) {
    // Called only after find_entry found nothing, to explain a name that matches an entry that is
    // neither file nor folder; a failed stat, as for a dangling link, counts as odd.
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* e = readdir(dir)) {
        if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
        struct stat st;
        const std::string path = folder + "/" + e->d_name;
        if (stat(path.c_str(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
            found = path;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Reads the whole file into out; on any failure it reports the path and returns false, and out may
// then hold part of the file.
bool read_small_file(const std::string& path, std::string* out) {
    // A value replaced by a pipe, say, must not hold the program up.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        say_unreadable(path, std::string("cannot be read: ") + strerror(errno));
        return false;
    }
    struct stat st;
    // Checked after opening so a non-regular file is refused before any read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        say_unreadable(path, "is not a file");
        return false;
    }
    out->clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            say_unreadable(path, std::string("cannot be read: ") + strerror(errno));
            close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(buf, static_cast<std::size_t>(n));
        // Checked after each 4096-byte read, so at most one buffer beyond the limit is read.
        if (out->size() > kMaxValueFile) {
            close(fd);
            say_unreadable(path, "is too large for a value");
            return false;
        }
    }
    close(fd);
    return true;
}

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Checking the limit after each digit keeps v far from overflow; e.g. "100" with limit 0xFF goes
// 1, 16, 256 and fails.
bool parse_hex_number(const std::string& s, std::uint64_t limit, std::uint64_t* out) {
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        int d = hex_digit(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<std::uint64_t>(d);
        if (v > limit) return false;
    }
    *out = v;
    return true;
}

// Hex after a 0x prefix, otherwise decimal; no sign is taken. "0x" alone is too short for the hex
// branch and fails in the decimal loop at 'x'; "4294967296" fails once it passes 0xFFFFFFFF.
bool parse_dword(const std::string& text, std::uint32_t* out) {
    std::string s = trim(text);
    std::uint64_t v = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        if (!parse_hex_number(s.substr(2), 0xFFFFFFFFu, &v)) return false;
    } else {
        if (s.empty()) return false;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
            if (v > 0xFFFFFFFFu) return false;
        }
    }
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Tokens of one or two hex digits, separated by commas, backslashes or white space, so "de,ad,\\\n
// be" gives DE AD BE; repeated separators are skipped and empty text gives no bytes and true.
bool parse_bytes(const std::string& text, std::vector<unsigned char>* out) {
    std::string token;
    auto flush = [&]() {
        if (token.empty()) return true;
        std::uint64_t v = 0;
        if (token.size() > 2 || !parse_hex_number(token, 0xFF, &v)) return false;
        out->push_back(static_cast<unsigned char>(v));
        token.clear();
        return true;
    };
    for (char c : text) {
        if (c == ',' || c == '\\' || std::isspace(static_cast<unsigned char>(c))) {
            if (!flush()) return false;
        } else {
            token += c;
        }
    }
    return flush();
}

// A value file's type and bytes; false when it does not follow the format.
bool parse_value(const std::string& file, DWORD* type, std::vector<unsigned char>* bytes) {
    // The first line names the type, in any case and with spaces trimmed; the data is everything
    // after it.
    const std::size_t eol = file.find('\n');
    const std::string head = trim(file.substr(0, eol));
    const std::string rest = eol == std::string::npos ? std::string() : file.substr(eol + 1);
    std::string kind;
    for (char c : head) kind += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bytes->clear();
    // Only the first data line is kept, without a trailing CR, and a NUL is added: "sz\nhello\n"
    // gives six bytes.
    if (kind == "sz") {
        std::string line = rest.substr(0, rest.find('\n'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bytes->assign(line.begin(), line.end());
        bytes->push_back(0);
        *type = REG_SZ;
        return true;
    }
    if (kind == "dword") {
        std::uint32_t v = 0;
        if (!parse_dword(rest, &v)) return false;
        // Stored low byte first: 0x12345678 gives 78 56 34 12.
        for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<unsigned char>(v >> (8 * i)));
        *type = REG_DWORD;
        return true;
    }
    if (kind == "hex") {
        *type = REG_BINARY;
        return parse_bytes(rest, bytes);
    }
    // hex(N) gives any type number, e.g. "hex(7)" is type 7; the length check needs at least one
    // digit between the brackets.
    if (kind.size() > 5 && kind.compare(0, 4, "hex(") == 0 && kind.back() == ')') {
        std::uint64_t t = 0;
        if (!parse_hex_number(kind.substr(4, kind.size() - 5), 0xFFFFFFFFu, &t)) return false;
        *type = static_cast<DWORD>(t);
        return parse_bytes(rest, bytes);
    }
    return false;
}

}  // namespace

std::string registry_folder() { return detail::config_folder() + "/registry"; }

// open_keys is taken from the map at the time of the call rather than kept in stats.
RegistryStats registry_stats() {
    RegistryStats s = reg().stats;
    s.open_keys = static_cast<unsigned long>(reg().open.size());
    return s;
}

// options and sam_desired are not used. Each backslash-separated part is matched as a folder,
// without regard to case, one level at a time; an empty sub_key opens the key itself again under a
// new handle.
LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD options, DWORD sam_desired, HKEY* result) {
    Registry& r = reg();
    ++r.stats.calls;
    if (!result) return ERROR_INVALID_PARAMETER;
    std::optional<std::string> base = folder_of(key);
    if (!base) return ERROR_INVALID_HANDLE;
    std::string folder = *base;
    const std::string path = sub_key ? sub_key : "";
    // A trailing separator is harmless; any other empty part names nothing.
    std::size_t pos = 0;
    // A leading or doubled backslash gives an empty part, which storable refuses; a trailing one
    // ends the loop with pos past the end.
    while (pos < path.size()) {
        std::size_t next = path.find('\\', pos);
        if (next == std::string::npos) next = path.size();
        const std::string part = path.substr(pos, next - pos);
        if (!storable(part)) return ERROR_FILE_NOT_FOUND;
        folder = find_entry(folder, part, true);
        if (folder.empty()) return ERROR_FILE_NOT_FOUND;
        pos = next + 1;
    }
    // Handles stay positive and are never reused while open.
    HKEY handle = r.next;
    while (r.open.count(handle)) handle = handle >= 0x7FFFFF00 ? 0x100 : handle + 4;
    // Handles step by 4 from 0x100 and wrap before 0x7FFFFF00; the folder is stored as resolved
    // now, so a later rename under it is not followed.
    r.next = handle >= 0x7FFFFF00 ? 0x100 : handle + 4;
    r.open[handle] = folder;
    *result = handle;
    return ERROR_SUCCESS;
}

// The value file is found, read and parsed afresh on every call. With data null only the type and
// size are given back; a null or empty value name gets ERROR_FILE_NOT_FOUND.
LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved, DWORD* type,
                      unsigned char* data, DWORD* data_size) {
    ++reg().stats.calls;
    std::optional<std::string> folder = folder_of(key);
    if (!folder) return ERROR_INVALID_HANDLE;
    if (reserved || (data && !data_size)) return ERROR_INVALID_PARAMETER;
    const std::string name = value_name ? value_name : "";
    if (!storable(name)) return ERROR_FILE_NOT_FOUND;
    const std::string path = find_entry(*folder, name, false);
    if (path.empty()) {
        if (const std::string odd = find_odd_entry(*folder, name); !odd.empty()) say_unreadable(odd, "is not a file");
        return ERROR_FILE_NOT_FOUND;
    }
    std::string file;
    if (!read_small_file(path, &file)) return ERROR_FILE_NOT_FOUND;
    DWORD value_type = REG_NONE;
    std::vector<unsigned char> bytes;
    if (!parse_value(file, &value_type, &bytes)) {
        say_unreadable(path, "does not hold a value as the registry stores it (a type line, then the data)");
        return ERROR_INVALID_DATA;
    }
    const auto size = static_cast<DWORD>(bytes.size());
    if (type) *type = value_type;
    if (!data) {
        if (data_size) *data_size = size;
        return ERROR_SUCCESS;
    }
    // On a buffer too small nothing is copied and data_size is set to the size needed.
    if (*data_size < size) {
        say_unreadable(path, "holds " + std::to_string(size) + " bytes, more than the " + std::to_string(*data_size) +
                                 " asked for");
        *data_size = size;
        return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, bytes.data(), size);
    *data_size = size;
    return ERROR_SUCCESS;
}

// Roots are never in the map, so closing one succeeds without effect; an unknown or already closed
// handle gets ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY key) {
    Registry& r = reg();
    ++r.stats.calls;
    if (root_index(key) >= 0) return ERROR_SUCCESS;
    return r.open.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace plat
