// The desktop setting read through the registry, the registry store, and
// the password store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/failure.h"
#include "platform/password.h"
#include "platform/registry.h"
#include "platform/seams/seams.h"
#include "shell/EkranKoruYordam.h"
#include "tests/support/process.h"
#include "tests/support/stderr_capture.h"

namespace fs = std::filesystem;
using EkranKoruYordam::password_in_use;
using EkranKoruYordam::registry_value_text;
using testsupport::StderrCapture;

namespace {

const char* const kDesktop = "Control Panel\\Desktop";
const char* const kValue = "ScreenSaveUsePassword";

fs::path store() { return plat::registry_folder(); }
fs::path desktop_folder() { return store() / "HKEY_CURRENT_USER" / "Control Panel" / "Desktop"; }

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(plat::registry_folder()); }
    void TearDown() override { fs::remove_all(plat::registry_folder()); }
};

}  // namespace

TEST_F(Settings, DesktopValueAsTextAndWhetherItAsksForAPassword) {
    // k255 holds 254 characters, so that with its terminating null it fills exactly 255 bytes;
    // k256 is one byte more and must read as no text at all.
    const std::string k255(254, '7'), k256(255, '7');
    const struct {
        const char* what;
        std::string file;  // the value file; "-" no value, "--" not even the key
        std::string text;
        bool in_use;
    } cases[] = {
        {"no key", "--", "", false},
        {"no value", "-", "", false},
        {"dword 0", "dword\n0\n", "000", false},
        {"dword 1", "dword\n1\n", "001", true},
        {"dword 1234", "dword\n1234\n", "123", true},
        {"largest dword", "dword\n0xFFFFFFFF\n", "429", true},
        // Missing bytes come from the blank fill: 01 00 20 20 is 538968065,
        // a float 538968064, of which one character is kept.
        {"two-byte dword", "hex(4)\n01,00\n", "5", true},
        {"three-byte dword", "hex(4)\n00 00 00\n", "53", true},
        {"one-byte dword", "hex(4)\n01\n", "", false},
        {"sz 1", "sz\n1\n", "1", true},
        {"sz 0", "sz\n0\n", "0", false},
        {"empty sz", "sz\n\n", "", false},
        {"sz with blanks first", "sz\n  12 x\n", "  12 x", true},
        {"sz -1: not zero", "sz\n-1\n", "-1", true},
        {"sz -0", "sz\n -0\n", " -0", false},
        {"binary taken as text", "hex\n31,00\n", "1", true},
        {"size 0", "hex(1)\n", "", false},
        {"255 bytes", "sz\n" + k255 + "\n", k255, true},
        {"256 bytes", "sz\n" + k256 + "\n", "", false},
        {"not the format", "dword\nabc\n", "", false},
    };
    // The expected texts show that a dword comes back as three characters, zero-padded ("0" gives
    // "000") or cut short ("1234" gives "123", 0xFFFFFFFF gives "429"), while an sz comes back as
    // written, blanks included. Only a text that is not zero makes password_in_use true: "-1"
    // counts, " -0" does not.
    for (const auto& c : cases) {
        // Each case starts from an empty store, so no value file from an earlier case is still
        // there.
        fs::remove_all(store());
        // "--" leaves even the Desktop folder absent, "-" makes the folder without a value file,
        // and anything else is written as the value file itself.
        if (c.file != "--") fs::create_directories(desktop_folder());
        if (c.file != "--" && c.file != "-") write_file(desktop_folder() / kValue, c.file);
        EXPECT_EQ(registry_value_text(plat::HKEY_CURRENT_USER, kDesktop, kValue), c.text) << c.what;
        EXPECT_EQ(password_in_use(), c.in_use) << c.what;
        // Every lookup must close the key it opened, including the ones that find no key, no value
        // or a malformed file.
        EXPECT_EQ(plat::registry_stats().open_keys, 0u) << c.what << ": a key was left open";
    }

    // Names match without regard to case, as on the original platform.
    fs::remove_all(store());
    // Every path component and the value name differ in case from kDesktop and kValue, yet the
    // lookup still finds the value.
    write_file(store() / "hkey_current_user" / "CONTROL PANEL" / "desktop" / "screensaveusepassword", "dword\n1\n");
    EXPECT_EQ(registry_value_text(plat::HKEY_CURRENT_USER, kDesktop, kValue), "001");
}

// Each unreadable form must leave the setting off and print exactly one line, prefixed "zelvaro: "
// and the value file's path. A missing value and a plain zero must print nothing.
TEST_F(Settings, ADesktopValueThatCannotBeReadIsOffAndSaysSoOnStderr) {
    const fs::path value = desktop_folder() / kValue;
    const struct {
        const char* what;
        std::function<void()> make;
        bool said;  // a line naming the value's file
    } cases[] = {
        {"dword 1 on one line", [&] { write_file(value, "dword 1\n"); }, true},
        {"binary bytes", [&] { write_file(value, std::string("\x01\x00\x00\x00\xff\xfe", 6)); }, true},
        {"a text over 255 bytes", [&] { write_file(value, "sz\n" + std::string(300, '1') + "\n"); }, true},
        {"a file too large for a value", [&] { write_file(value, "sz\n" + std::string(2 << 20, '1')); }, true},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(value.c_str(), 0600), 0); }, true},
        {"a dangling link", [&] { fs::create_symlink(store() / "nowhere", value); }, true},
        {"dword 0", [&] { write_file(value, "dword\n0\n"); }, false},
        {"no value", [] {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(store());
        fs::create_directories(desktop_folder());
        c.make();
        // The capture begins after make(), so only what password_in_use itself prints is counted.
        StderrCapture err;
        EXPECT_FALSE(password_in_use());
        const std::string said = err.text();
        if (c.said)
            EXPECT_EQ(said.rfind("zelvaro: " + value.string() + ": ", 0), 0u) << said;
        else
            EXPECT_EQ(said, "");
        // Exactly one newline when something is said, so one failed read prints one line, not a
        // line per retry or per step.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.said ? 1 : 0) << said;
    }
}

// registry_value_text must accept only the predefined roots 0x80000000 to 0x80000006. Any other
// value, including a real handle from RegOpenKeyExA, is turned away before any registry call.
TEST_F(Settings, OnlyThePredefinedRootsReachTheRegistry) {
    // This test reads a Desktop value under the current-user root and a second copy nested below
    // it.
    write_file(desktop_folder() / kValue, "dword\n1\n");
    // Below the desktop key the same path again, so that a lookup relative to
    // an open key's handle would find something.
    write_file(desktop_folder() / "Control Panel" / "Desktop" / kValue, "dword\n1\n");
    plat::HKEY open_key = 0;
    // A real open key is needed so its handle can be passed in as if it were a root.
    ASSERT_EQ(plat::RegOpenKeyExA(plat::HKEY_CURRENT_USER, kDesktop, 0, plat::KEY_READ, &open_key), 0);
    ASSERT_GT(open_key, 0);

    const unsigned long calls = plat::registry_stats().calls;
    // 0x80000007 is one past the last predefined root, and 1, 0 and 0x7FFFFFFF are ordinary
    // integers. None may be used as a root.
    for (std::int32_t root : {static_cast<std::int32_t>(0x80000007u), open_key, 1, 0, 0x7FFFFFFF})
        EXPECT_EQ(registry_value_text(root, kDesktop, kValue), "") << root;
    // An unchanged call count shows that the rejection happens before the registry is consulted at
    // all.
    EXPECT_EQ(plat::registry_stats().calls, calls) << "a registry call was made";

    // These roots do reach the registry, but only the current-user folder holds the value, so only
    // 0x80000001 yields "001".
    for (std::uint32_t root = 0x80000000u; root <= 0x80000006u; ++root)
        EXPECT_EQ(registry_value_text(static_cast<std::int32_t>(root), kDesktop, kValue),
                  root == 0x80000001u ? "001" : "")
            << std::hex << root;
    EXPECT_EQ(plat::RegCloseKey(open_key), 0);
    // Closing the one key opened here brings the count back to zero.
    EXPECT_EQ(plat::registry_stats().open_keys, 0u);
}

// Key and value names must never lead outside the registry folder, and RegQueryValueExA must
// report sizes and types when the buffer is small or absent.
TEST_F(Settings, RegistryStaysInsideItsStoreAndReportsSizes) {
    write_file(store() / "HKEY_LOCAL_MACHINE" / "Secret" / "Value", "sz\nhidden\n");
    write_file(desktop_folder() / "Wallpaper", "sz\nhello\n");
    plat::HKEY key = 0;
    // Each of these is refused: a ".." component, a "." component, an empty component from a
    // doubled backslash, a leading backslash, and a forward slash used as a separator.
    for (const char* escape : {"..\\HKEY_LOCAL_MACHINE\\Secret", ".", "Control Panel\\\\Desktop", "\\Control Panel",
                               "Control Panel/Desktop"})
        EXPECT_NE(plat::RegOpenKeyExA(plat::HKEY_CURRENT_USER, escape, 0, plat::KEY_READ, &key), 0) << escape;
    // A root past the predefined range gives ERROR_INVALID_HANDLE rather than a plain failure.
    EXPECT_EQ(plat::RegOpenKeyExA(static_cast<plat::HKEY>(0x80000007u), "", 0, plat::KEY_READ, &key),
              plat::ERROR_INVALID_HANDLE);

    // A trailing backslash and a different letter case still open the Desktop key.
    ASSERT_EQ(plat::RegOpenKeyExA(plat::HKEY_CURRENT_USER, "control panel\\desktop\\", 0, plat::KEY_READ, &key), 0);
    plat::DWORD type = 0, size = 0;
    unsigned char small[4] = {'a', 'b', 'c', 'd'};
    // Value names are taken whole, never as paths, so neither of these reaches the Secret value.
    EXPECT_EQ(plat::RegQueryValueExA(key, "../../HKEY_LOCAL_MACHINE/Secret/Value", nullptr, &type, small, &size),
              plat::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(plat::RegQueryValueExA(key, "..", nullptr, &type, small, &size), plat::ERROR_FILE_NOT_FOUND);

    // Too small a buffer: the size needed, the type, and the buffer untouched.
    size = sizeof small;
    EXPECT_EQ(plat::RegQueryValueExA(key, "WALLPAPER", nullptr, &type, small, &size), plat::ERROR_MORE_DATA);
    // "hello" is 5 bytes plus its terminating null, so 6.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, plat::REG_SZ);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 4), "abcd");
    size = 0;
    // A null buffer asks only for the size, and that succeeds.
    EXPECT_EQ(plat::RegQueryValueExA(key, "Wallpaper", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(size, 6u);
    plat::DWORD reserved = 0;
    // A non-null reserved pointer is refused even when everything else is valid.
    EXPECT_EQ(plat::RegQueryValueExA(key, "Wallpaper", &reserved, &type, nullptr, &size),
              plat::ERROR_INVALID_PARAMETER);

    EXPECT_EQ(plat::RegCloseKey(key), 0);
    // A second close of the same handle fails, since the handle was freed by the first close.
    EXPECT_EQ(plat::RegCloseKey(key), plat::ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds and has nothing to free.
    EXPECT_EQ(plat::RegCloseKey(plat::HKEY_CURRENT_USER), 0);
}

// The store must be mode 0600 and hold a crypt-style hash, yescrypt ("$y$") or SHA-512 ("$6$"),
// and never the password or any part of it.
TEST(PasswordStore, KeepsOnlyASaltedHashNoOneElseCanRead) {
    const char* const password = "Gizli parola 1";
    plat::set_screen_saver_password(password);
    const fs::path file = plat::screen_saver_password_path();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string first = read_file(file);
    EXPECT_EQ(first.find(password), std::string::npos);
    EXPECT_EQ(first.find("Gizli"), std::string::npos);
    EXPECT_TRUE(first.rfind("$y$", 0) == 0 || first.rfind("$6$", 0) == 0) << first;
    EXPECT_TRUE(plat::screen_saver_password_matches(password));
    EXPECT_FALSE(plat::screen_saver_password_matches("Gizli parola 2"));
    // An empty guess must not match a store that holds a real password.
    EXPECT_FALSE(plat::screen_saver_password_matches(""));

    // A new salt every time.
    plat::set_screen_saver_password(password);
    // The same password hashed again gives different bytes, which shows a fresh salt is drawn.
    EXPECT_NE(read_file(file), first);
    // No temporary file is left beside it.
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().filename().string().rfind(".scrsave", 0), std::string::npos) << e.path();

    // A store that others could have written lets nobody in.
    fs::permissions(file, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
    // Once group or others may write the store, it matches nothing, yet it still counts as set.
    // VerifyScreenSavePwd(0) then returns 0, refusing, since no prompt can be shown.
    EXPECT_FALSE(plat::screen_saver_password_matches(password));
    EXPECT_TRUE(plat::screen_saver_password_set());
    EXPECT_EQ(plat::VerifyScreenSavePwd(0), 0);

    // An empty password removes it; the test then accepts without asking.
    plat::set_screen_saver_password("");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(plat::screen_saver_password_set());
    // With nothing stored, VerifyScreenSavePwd(0) accepts at once.
    EXPECT_NE(plat::VerifyScreenSavePwd(0), 0);
}

// What the store gives when it is read by a process that meets file modes
// as a user does: whether the password matches, and whether the screen
// saver's test asks for one (with no display it then refuses).
struct Read {
    bool lets_in = false;
    bool asks = false;
};
// The child process takes on a user's file-mode checks, so the test process keeps its own
// identity. The exit code carries bit 1 for a match and bit 2 for asking, and 4 means the child
// could not switch.
Read read_as_a_user(const char* password) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!testsupport::meet_file_modes_as_a_user()) _exit(4);
        _exit((plat::screen_saver_password_matches(password) ? 1 : 0) |
              (plat::screen_saver_password_set() && plat::VerifyScreenSavePwd(0) == 0 ? 2 : 0));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as 4, the same as one that could not switch.
    const int got = WIFEXITED(status) ? WEXITSTATUS(status) : 4;
    EXPECT_LT(got, 4) << "the store was not read as a user reads it";
    return {(got & 1) != 0, (got & 2) != 0};
}

// The checks are made against the store's mode and content as a user reads them. A store others
// can only read is still accepted and tightened back to 0600. A writable, empty, unreadable or
// foreign-owned one is refused and left as it was.
TEST(PasswordStore, WhatAStoreLetsInAndHowItIsLeft) {
    const char* const password = "Gizli parola 1";
    const fs::path file = plat::screen_saver_password_path();
    const struct {
        const char* what;
        mode_t mode;
        const char* content;  // null: the password's hash
        bool lets_in;
        mode_t mode_after;
        bool another_users = false;
    } cases[] = {
        {"private", 0600, nullptr, true, 0600},
        {"readable by others", 0644, nullptr, true, 0600},
        {"readable by the group", 0640, nullptr, true, 0600},
        {"writable by the group", 0660, nullptr, false, 0660},
        {"writable by others", 0646, nullptr, false, 0646},
        {"empty", 0600, "", false, 0600},
        {"a blank line", 0600, "\n", false, 0600},
        {"unreadable", 0200, nullptr, false, 0200},
        {"another user's, readable by all", 0644, nullptr, false, 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can hand the file to another owner, so this case is skipped for other users.
        if (c.another_users && geteuid() != 0) continue;
        // Each case starts from a freshly hashed store, which is then overwritten or chmodded into
        // its case.
        plat::set_screen_saver_password(password);
        if (c.content) write_file(file, c.content);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        if (c.another_users) {
            // 65534 differs from root's uid 0, the only user this case runs as, so the file ends
            // up owned by someone else.
            ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        }
        const Read read = read_as_a_user(password);
        EXPECT_EQ(read.lets_in, c.lets_in);
        // Stored, so the test asks.
        EXPECT_TRUE(read.asks);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // The 07777 mask includes the setuid, setgid and sticky bits, so any stray bit also fails
        // the case.
        EXPECT_EQ(st.st_mode & 07777, c.mode_after);
    }
    plat::set_screen_saver_password("");
}

// Setting or clearing the password over a folder must throw a Failure whose message starts with
// the path and mentions "folder". The folder and its contents must stay, and no ".scrsave"
// temporary file may remain.
TEST(PasswordStore, AFolderInPlaceOfTheStoreIsNeitherReplacedNorRemoved) {
    const fs::path file = plat::screen_saver_password_path();
    fs::remove_all(file);
    fs::create_directories(file / "inside");
    for (const char* password : {"Yeni-1", ""}) {
        SCOPED_TRACE(password);
        try {
            plat::set_screen_saver_password(password);
            ADD_FAILURE() << "no failure";
        } catch (const plat::Failure& e) {
            EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("folder"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fs::is_directory(file / "inside"));
    }
    EXPECT_FALSE(plat::screen_saver_password_matches("Yeni-1"));
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().filename().string().rfind(".scrsave", 0), std::string::npos) << e.path();
    fs::remove_all(file);
}

// set_fchmod_refused makes fchmod fail with the given errno, and 0 lets it work. Under a refusal,
// the 0644 store is still accepted and stays 0644, and exactly one stderr line is printed across
// three reads. With no refusal, it is silently brought back to 0600.
TEST(PasswordStore, OneThatCannotBeMadePrivateAgainIsTakenAndSaysSo) {
    const char* const password = "Gizli parola 1";
    plat::set_screen_saver_password(password);
    const std::string file = plat::screen_saver_password_path();
    for (const int refusal : {EPERM, 0}) {
        SCOPED_TRACE(refusal);
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        plat::set_fchmod_refused(refusal);
        StderrCapture err;
        // Read at start and at each prompt: said once.
        EXPECT_TRUE(plat::screen_saver_password_set());
        EXPECT_TRUE(plat::screen_saver_password_matches(password));
        EXPECT_TRUE(plat::screen_saver_password_matches(password));
        const std::string said = err.text();
        // The refusal is lifted before any assertion can stop the case, so later cases and tests
        // are unaffected.
        plat::set_fchmod_refused(0);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        if (refusal) {
            EXPECT_EQ(said, "zelvaro: " + file + ": could not be made private again: " + strerror(refusal) + "\n");
            EXPECT_EQ(st.st_mode & 07777, 0644u);
        } else {
            EXPECT_EQ(said, "");
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
    }
    plat::set_screen_saver_password("");
}

// The store path is the config folder with "zelvaro/scrsave-password" appended, taken from
// XDG_CONFIG_HOME or else HOME plus "/.config". The folder name is used byte for byte.
TEST(PasswordStore, StoreAndSettingLiveUnderAConfigFolderOfAnyName) {
    // A backslash or a ".." in a folder's name is a byte of that name. The
    // decoy is where a drive path's reading of it would lead.
    char base_name[] = "/tmp/zelvaro-names-XXXXXX";
    ASSERT_NE(mkdtemp(base_name), nullptr);
    const std::string base = base_name;
    const char* saved_home = getenv("HOME");
    const std::string home = saved_home ? saved_home : "";
    const struct {
        const char* variable;
        const char* folder;    // under base
        const char* store;     // where the store belongs, under base
        const char* decoy;     // a store folder made beforehand, under base; "" none
    } cases[] = {
        {"XDG_CONFIG_HOME", "a\\b", "a\\b/zelvaro", "a/b/zelvaro"},
        {"XDG_CONFIG_HOME", "c\\d", "c\\d/zelvaro", ""},
        {"XDG_CONFIG_HOME", "up\\..\\down", "up\\..\\down/zelvaro", "down/zelvaro"},
        {"HOME", "h\\..\\o", "h\\..\\o/.config/zelvaro", "o/.config/zelvaro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove_all(base);
        fs::create_directories(base);
        // The decoy sits where the path would lead if backslashes were separators and ".." were
        // collapsed. It must still be empty after the password is set.
        if (*c.decoy) fs::create_directories(base + "/" + c.decoy);
        // XDG_CONFIG_HOME is cleared first so that the HOME case falls back to HOME.
        unsetenv("XDG_CONFIG_HOME");
        setenv(c.variable, (base + "/" + c.folder).c_str(), 1);
        const std::string file = base + "/" + c.store + "/scrsave-password";
        EXPECT_EQ(plat::screen_saver_password_path(), file);
        EXPECT_NO_THROW(plat::set_screen_saver_password("Yeni-1"));
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_TRUE(plat::screen_saver_password_matches("Yeni-1"));
        if (*c.decoy) {
            EXPECT_TRUE(fs::is_empty(base + "/" + c.decoy));
        }
        EXPECT_NO_THROW(plat::set_screen_saver_password(""));
        EXPECT_FALSE(fs::exists(file));
        // The desktop setting lives beside it, in the registry folder.
        const fs::path setting =
            base + "/" + c.store + "/registry/HKEY_CURRENT_USER/Control Panel/Desktop/ScreenSaveUsePassword";
        // The password was just cleared and no setting exists yet, so the check must be false
        // before the value file is written.
        EXPECT_FALSE(password_in_use());
        fs::create_directories(setting.parent_path());
        std::ofstream(setting) << "dword\n1\n";
        EXPECT_TRUE(password_in_use());
    }
    // The variables are restored so that later tests find the store where they expect it.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);
    fs::remove_all(base);
}
