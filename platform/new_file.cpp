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
    // Removed while still locked, so that no cleaner sees it unlocked first.
    if (!committed_ && !temp_.empty()) unlinkat(place_.folder.get(), temp_.c_str(), 0);
    fd_.reset();
}

namespace {

constexpr const char* kTempMark = ".partial-";
constexpr std::size_t kSuffixLength = 6;

std::string temp_prefix(const std::string& name) { return "." + name + kTempMark; }

std::string random_suffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kSuffixLength] = {};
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
// The lock taken here is held until the name is gone, so that a writer that
// made the file a moment ago sees that it lost it (see NewFile::open).
void remove_stale_temps(const Place& place) {
    Fd listing(openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() < 0) return;
    DIR* dir = fdopendir(listing.get());
    if (!dir) return;
    listing.release();
    const std::string prefix = temp_prefix(place.name);
    std::vector<std::string> marked;
    while (dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry.size() == prefix.size() + kSuffixLength && entry.compare(0, prefix.size(), prefix) == 0)
            marked.push_back(entry);
    }
    closedir(dir);
    const int folder = place.folder.get();
    for (const auto& entry : marked) {
        // Open for writing, as NFS wants it for an exclusive lock; one that a
        // copy made read-only is opened for reading, which locks elsewhere.
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        Fd fd(openat(folder, entry.c_str(), O_RDWR | flags));
        if (fd.get() < 0 && errno == EACCES) fd.reset(openat(folder, entry.c_str(), O_RDONLY | flags));
        struct stat st, now;
        if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Only the file that was locked, should the name have moved on.
        if (fstatat(folder, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            unlinkat(folder, entry.c_str(), 0);
    }
}

}  // namespace

int NewFile::open() {
    if (place_.name.empty()) return EISDIR;
    remove_stale_temps(place_);
    // Locked while we live, and before it bears any name, so that no one
    // takes it for a stale file.
    fd_.reset(openat(place_.folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd_.get() >= 0) {
        flock(fd_.get(), LOCK_EX | LOCK_NB);
        return 0;
    }
    // A file system without unnamed files: a marked name from the start.
    return make_marked();
}

int NewFile::make_marked() {
    // A cleaner may open the file before we lock it; it then keeps its lock
    // until it has removed the name, so a file that we cannot lock, or that
    // has no name once we hold the lock, is lost to us and we start again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temp_prefix(place_.name) + random_suffix();
        Fd fd(openat(place_.folder.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno != EEXIST) return errno;
            continue;
        }
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
        struct stat st;
        if (fstat(fd.get(), &st) != 0) return errno;
        if (st.st_nlink == 0) continue;
        fd_ = std::move(fd);
        temp_ = temp;
        return 0;
    }
    return EEXIST;
}

int NewFile::copy_to_marked() {
    const Fd unnamed = std::move(fd_);
    struct stat st;
    if (fstat(unnamed.get(), &st) != 0) return errno;
    if (int err = make_marked()) return err;
    std::vector<char> buf(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t n = pread(unnamed.get(), buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = pwrite(fd_.get(), buf.data() + off, static_cast<std::size_t>(n - off), at + off);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            off += w;
        }
        at += n;
    }
    // Flushed whatever the caller did: it may have flushed the unnamed file.
    if (fchmod(fd_.get(), st.st_mode & 07777) != 0 || fdatasync(fd_.get()) != 0) return errno;
    return 0;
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
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            const std::string temp = temp_prefix(place_.name) + random_suffix();
            err = link_as(temp);
            if (err == 0) temp_ = temp;
        }
        // Naming it takes a capability on kernels before 6.10, and the other
        // road needs /proc: without both, its bytes go to a marked file.
        if (err && err != EEXIST) err = copy_to_marked();
        if (err) return err;
        if (!temp_.empty() && renameat(folder, temp_.c_str(), folder, name) != 0) return errno;
    } else if (renameat(folder, temp_.c_str(), folder, name) != 0) {
        return errno;
    }
    committed_ = true;
    if (close(fd_.release()) != 0 && errno != EINTR) return errno;
    return 0;
}

}  // namespace plat::detail
