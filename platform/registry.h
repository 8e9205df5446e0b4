// The registry: keys and values read from a per-user store that a person
// can edit with any text editor.
//
// The store lives in ${XDG_CONFIG_HOME:-$HOME/.config}/zelvaro/registry/.
// Each predefined root is a folder named after it (HKEY_CURRENT_USER, ...),
// each key a folder inside its parent key, each value a small text file in
// its key's folder, named after the value:
//
//   HKEY_CURRENT_USER/Control Panel/Desktop/ScreenSaveUsePassword
//
// A value file's first line names the type, the rest holds the data:
//
//   sz        the second line is the text (stored with its terminating NUL)
//   dword     the second line is a number, decimal or 0x-hex, 0 to 4294967295
//   hex       raw bytes (REG_BINARY) as hex pairs separated by commas or blanks
//   hex(N)    the same raw bytes with type N (N in hex, as in .reg files)
//
// Key and value names match without regard to case. Names that the store
// cannot hold ("." and "..", names with '/', empty key names) are never
// found; the default (unnamed) value is not supported. Reading never makes
// or changes a file.
#pragma once
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace plat {

using DWORD = std::uint32_t;
using HKEY = std::int32_t;  // predefined roots are negative, open keys positive

constexpr HKEY HKEY_CLASSES_ROOT = static_cast<HKEY>(0x80000000u);
constexpr HKEY HKEY_CURRENT_USER = static_cast<HKEY>(0x80000001u);
constexpr HKEY HKEY_LOCAL_MACHINE = static_cast<HKEY>(0x80000002u);
constexpr HKEY HKEY_USERS = static_cast<HKEY>(0x80000003u);
constexpr HKEY HKEY_PERFORMANCE_DATA = static_cast<HKEY>(0x80000004u);
constexpr HKEY HKEY_CURRENT_CONFIG = static_cast<HKEY>(0x80000005u);
constexpr HKEY HKEY_DYN_DATA = static_cast<HKEY>(0x80000006u);

// Status codes.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD KEY_READ = 0x20019;

// Opens sub_key (parts separated by '\') below key, a predefined root or an
// open key; an empty or null sub_key opens key itself again. The store is
// read-only here, so the options and access mask only have to be sensible.
LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD options, DWORD sam_desired, HKEY* result);

// Reads a value of key. reserved must be null. With data null, only the type
// and the size are reported. A value larger than *data_size gives
// ERROR_MORE_DATA with the size it needs in *data_size (and the type);
// the buffer is then left as it was. A value file that does not follow the
// format gives ERROR_INVALID_DATA. A value that is there but cannot be given
// (in no known format, too large for the buffer, unreadable, a pipe) is also
// named on stderr, since its reader will take it as missing.
LONG RegQueryValueExA(HKEY key, const char* value_name, DWORD* reserved, DWORD* type,
                      unsigned char* data, DWORD* data_size);

// Closes an open key; predefined roots need no closing and give success.
LONG RegCloseKey(HKEY key);

// The store's folder (it may not exist).
std::string registry_folder();

// Counters for checks and diagnostics: calls made to the three services,
// and keys open now.
struct RegistryStats {
    unsigned long calls = 0;
    unsigned long open_keys = 0;
};
RegistryStats registry_stats();

}  // namespace plat
