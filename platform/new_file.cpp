// The new-file writer and the cleaner of the marked files that killed
// writers left behind.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/detail/files.h"

namespace plat::detail {

NewFile::~NewFile() {
    fd_.reset();
    if (!committed_ && !temp_.empty()) unlinkat(place_.folder.get(), temp_.c_str(), 0);
}

namespace {

constexpr const char* kTempMark = ".partial-";

std::string temp_prefix(const std::string& name) { return "." + name + kTempMark; }

std::string random_suffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        const unsigned long long seed = static_cast<unsigned long long>(getpid()) * 1000003u + ++counter;
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string s;
    for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
    return s;
}

// Removes the marked files that earlier writers of the name left behind
// when they were killed: a writer holds a lock on its file while it lives.
void remove_stale_temps(const Place& place) {
    Fd listing(openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() < 0) return;
    DIR* dir = fdopendir(listing.get());
    if (!dir) return;
    listing.release();
    const std::string prefix = temp_prefix(place.name);
    std::vector<std::string> stale;
    while (dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
        Fd fd(openat(dirfd(dir), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (fd.get() >= 0 && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            stale.push_back(entry);
    }
    for (const auto& entry : stale) unlinkat(dirfd(dir), entry.c_str(), 0);
    closedir(dir);
}

}  // namespace

int NewFile::open() {
    if (place_.name.empty()) return EISDIR;
    remove_stale_temps(place_);
    // Locked while we live, so that no one takes it for a stale file in the
    // moment it may bear a marked name.
    fd_.reset(openat(place_.folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd_.get() >= 0) {
        flock(fd_.get(), LOCK_EX | LOCK_NB);
        return 0;
    }
    // A file system without unnamed files: a marked name from the start.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temp_prefix(place_.name) + random_suffix();
        fd_.reset(openat(place_.folder.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd_.get() >= 0) {
            temp_ = temp;
            flock(fd_.get(), LOCK_EX | LOCK_NB);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

int NewFile::link_as(const std::string& name) {
    if (linkat(fd_.get(), "", place_.folder.get(), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    return linkat(AT_FDCWD, self.c_str(), place_.folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int NewFile::commit() {
    if (fd_.get() < 0) return EBADF;
    const int folder = place_.folder.get();
    const char* name = place_.name.c_str();
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
    if (temp_.empty()) {
        // The unnamed file gets its name only now, complete; when a file of
        // that name is there already, it is replaced through a marked name.
        int err = link_as(place_.name);
        if (err == EEXIST) {
            for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
                const std::string temp = temp_prefix(place_.name) + random_suffix();
                err = link_as(temp);
                if (err == 0) temp_ = temp;
            }
            if (err == 0 && renameat(folder, temp_.c_str(), folder, name) != 0) err = errno;
        }
        if (err) return err;
    } else if (renameat(folder, temp_.c_str(), folder, name) != 0) {
        return errno;
    }
    committed_ = true;
    if (close(fd_.release()) != 0 && errno != EINTR) return errno;
    return 0;
}

}  // namespace plat::detail
