// The screen-saver password: a crypt(3) hash in a private file, the change
// dialog and the test prompt.
#include "platform/password.h"

#include <crypt.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "platform/app.h"
#include "platform/detail/config.h"
#include "platform/detail/entry_dialog.h"
#include "platform/detail/files.h"
#include "platform/failure.h"

namespace plat {

using detail::DialogVerdict;
using detail::EntryDialogLayout;
using detail::Secret;

namespace {

constexpr const char* kStoreName = "scrsave-password";

enum class Stored { None, Hash, Damaged };

// Reads the stored hash. A file that others could have written, or that is
// not a hash line (an empty one included), counts as damaged: it must not let
// anybody in. One that others can only read is made private again.
Stored read_store(std::string* hash) {
    hash->clear();
    std::string path;
    try {
        path = screen_saver_password_path();
    } catch (const Failure&) {
        return Stored::None;  // with no home folder nothing can have been stored
    }
    // Not through a link, and never waiting on a pipe put in its place.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Stored::None : Stored::Damaged;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) ||
        st.st_size > 4096) {
        close(fd);
        return Stored::Damaged;
    }
    // Still taken when it stays readable to others, but no longer private;
    // said once, though the store is read at start and at every prompt.
    static bool said = false;
    if ((st.st_mode & 077) && fchmod(fd, st.st_mode & 0600) != 0 && !said) {
        said = true;
        report_failure(path + ": could not be made private again: " + strerror(errno));
    }
    char buf[4097];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n < 0) return Stored::Damaged;
    std::string text(buf, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return Stored::Damaged;  // the password is removed with the file
    if (text[0] != '$') return Stored::Damaged;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return Stored::Damaged;
    *hash = text;
    return Stored::Hash;
}

bool same_bytes(const char* a, const char* b, std::size_t n) {
    unsigned char diff = 0;  // every byte is looked at, whatever differs
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool hash_matches(const std::string& hash, const char* password) {
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_rn(password, hash.c_str(), data.get(), sizeof *data);
    const bool ok = out && out[0] != '*' && strlen(out) == hash.size() && same_bytes(out, hash.c_str(), hash.size());
    explicit_bzero(data.get(), sizeof *data);
    return ok;
}

std::string make_hash(const char* password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // The library's default method (yescrypt), else SHA-512 crypt.
    if (!crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting) || setting[0] == '*') {
        if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, setting, sizeof setting) || setting[0] == '*')
            throw Failure("no password hashing method is available");
    }
    auto data = std::make_unique<crypt_data>();
    const char* out = crypt_rn(password, setting, data.get(), sizeof *data);
    if (!out || out[0] != '$') {
        explicit_bzero(data.get(), sizeof *data);
        throw Failure("the password could not be hashed");
    }
    std::string hash = out;
    explicit_bzero(data.get(), sizeof *data);
    return hash;
}

[[noreturn]] void fail(const std::string& path, const std::string& what, int err) {
    if (err == EISDIR) throw Failure(path + ": " + what + ": it is a folder; remove it first");
    throw Failure(path + ": " + what + ": " + strerror(err));
}

// Replaces the store with one line, atomically, never readable by others.
void write_store(const std::string& line) {
    const std::string folder = detail::config_folder();
    const std::string path = folder + "/" + kStoreName;
    detail::make_private_folders(folder);
    // Straight from the host path, as the store is read: never a drive path.
    detail::Place place = detail::host_place(folder, kStoreName);
    // A damaged store (a link, a pipe) is replaced itself, never what it leads to.
    struct stat st;
    if (fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode) && unlinkat(place.folder.get(), place.name.c_str(), 0) != 0)
        fail(path, "cannot be replaced", errno);
    detail::NewFile file(std::move(place));
    int err = file.open();
    if (err) fail(path, "cannot be written", err);
    const std::string text = line + "\n";
    std::size_t done = 0;
    if (fchmod(file.fd(), 0600) != 0) err = errno;
    while (!err && done < text.size()) {
        ssize_t n = write(file.fd(), text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (!err && fsync(file.fd()) != 0) err = errno;
    if (!err) err = file.commit();
    if (err) fail(path, "cannot be written", err);
}

bool is_screen_saver_provider(const char* provider) {
    return provider && strcasecmp(provider, "SCRSAVE") == 0;
}

}  // namespace

std::string screen_saver_password_path() { return detail::config_folder() + "/" + kStoreName; }

bool screen_saver_password_set() {
    std::string hash;
    return read_store(&hash) != Stored::None;
}

void set_screen_saver_password(const char* password) {
    if (!password || !*password) {
        const std::string path = screen_saver_password_path();
        if (unlink(path.c_str()) != 0 && errno != ENOENT) fail(path, "cannot be removed", errno);
        return;
    }
    write_store(make_hash(password));
}

bool screen_saver_password_matches(const char* password) {
    std::string hash;
    return password && read_store(&hash) == Stored::Hash && hash_matches(hash, password);
}

DWORD PwdChangePasswordA(const char* provider, HWND parent, DWORD, DWORD) {
    if (!is_screen_saver_provider(provider) || !started()) return ERROR_NOT_SUPPORTED;
    std::string hash;
    const Stored stored = read_store(&hash);
    const bool ask_old = stored == Stored::Hash;
    EntryDialogLayout layout;
    layout.title = "Change Password";
    layout.owner = parent;
    if (ask_old) {
        layout.intro = "Type the old screen saver password, then the new one twice.";
        layout.labels = {"Old password:", "New password:", "Confirm new password:"};
    } else {
        layout.intro = "Type the new screen saver password twice. Leave both fields empty for no password.";
        layout.labels = {"New password:", "Confirm new password:"};
        if (stored == Stored::Damaged) layout.notice = "The stored password cannot be read; it will be replaced.";
    }
    const int first_new = ask_old ? 1 : 0;
    const bool changed = detail::run_entry_dialog(layout, [&](std::vector<Secret>& f) {
        DialogVerdict v;
        v.kind = DialogVerdict::Stay;
        if (ask_old && !hash_matches(hash, f[0].c_str())) {
            v.message = "The old password is not correct.";
            v.clear = {0};
            v.focus = 0;
            return v;
        }
        const Secret& fresh = f[static_cast<std::size_t>(first_new)];
        if (!(fresh == f[static_cast<std::size_t>(first_new + 1)])) {
            v.message = "The new passwords do not match. Type them again.";
            v.clear = {first_new, first_new + 1};
            v.focus = first_new;
            return v;
        }
        try {
            set_screen_saver_password(fresh.c_str());
        } catch (const Failure& e) {
            report_failure(e.what());
            v.message = "The password could not be saved.";
            return v;
        }
        v.kind = DialogVerdict::Accept;
        return v;
    });
    return changed ? 0 : ERROR_CANCELLED;
}

BOOL VerifyScreenSavePwd(HWND owner) {
    try {
        std::string hash;
        const Stored stored = read_store(&hash);
        if (stored == Stored::None) return 1;  // nothing to ask for
        if (!started()) return 0;
        EntryDialogLayout layout;
        layout.title = "Screen Saver Password";
        layout.intro = "The screen saver is protected by a password. Type it to go back to your work.";
        layout.labels = {"Password:"};
        layout.owner = owner;
        layout.lock = true;
        if (stored == Stored::Damaged) layout.notice = "The stored password cannot be read.";
        const bool accepted = detail::run_entry_dialog(layout, [&](std::vector<Secret>& f) {
            DialogVerdict v;
            if (stored == Stored::Hash && hash_matches(hash, f[0].c_str())) return v;
            v.kind = DialogVerdict::Refuse;
            v.message = stored == Stored::Damaged ? "The stored password cannot be read."
                                                  : "The password is not correct.";
            return v;
        });
        return accepted ? 1 : 0;
    } catch (const Failure&) {
        return 0;
    }
}

}  // namespace plat
