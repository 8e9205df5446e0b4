// File operations on Windows paths, over POSIX.
#include "platform/files.h"

#include "platform/detail/config.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/detail/files.h"
#include "platform/failure.h"

namespace plat {
namespace {

constexpr int kFirstFileNumber = 1;
constexpr int kLastFileNumber = 511;

// Open files by number (index 0 unused); -1 is a free number.
std::array<int, kLastFileNumber + 1>& open_files() {
    static std::array<int, kLastFileNumber + 1> table = [] {
        std::array<int, kLastFileNumber + 1> t;
        t.fill(-1);
        return t;
    }();
    return table;
}

std::string errno_text(int err) { return std::string(strerror(err)); }

[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
    throw Failure(what + " \"" + path + "\": " + errno_text(err));
}

// A drive C: that cannot be had fails every file step: the panorama goes
// white, so the reason is told, however the caller meets the failure.
[[noreturn]] void drive_unavailable(const std::string& why) { throw Failure("Drive C: " + why, Failure::tell_user); }

[[noreturn]] void drive_fails(const std::string& what, const std::string& path, int err) {
    drive_unavailable(what + " \"" + path + "\": " + errno_text(err));
}

std::string data_home() {
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const std::string home = detail::home_folder();
    if (home.empty()) drive_unavailable("is not available: no home folder");
    return home + "/.local/share";
}

// Makes every missing folder of an absolute path, private to the user
// whatever the umask.
void make_folders(const std::string& path) {
    try {
        detail::make_private_folders(path, true);
    } catch (const Failure& e) {
        drive_unavailable(std::string("cannot be made: ") + e.what());
    }
}

int checked_number(int file_number) {
    if (file_number < kFirstFileNumber || file_number > kLastFileNumber)
        throw Failure("Bad file number " + std::to_string(file_number));
    return file_number;
}

int open_fd(int file_number) {
    int fd = open_files()[checked_number(file_number)];
    if (fd < 0) throw Failure("File number " + std::to_string(file_number) + " is not open");
    return fd;
}

bool is_open_file(const struct stat& st) {
    for (int fd : open_files()) {
        struct stat o;
        if (fd >= 0 && fstat(fd, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino) return true;
    }
    return false;
}

// A folder that is there but is no drive of ours: told as drive_unavailable.
[[noreturn]] void refuse_drive(const std::string& root, const std::string& why) {
    throw Failure(root + ": " + why, Failure::tell_user);
}

// Drive C:'s folder, open; made private when missing. An existing one must be
// the user's own and not a link; one that others could write is tightened.
std::pair<std::string, detail::Fd> open_drive_c() {
    const std::string root = data_home() + "/zelvaro/drive_c";
    make_folders(root.substr(0, root.rfind('/')));
    if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) drive_fails("cannot be made", root, errno);
    detail::Fd fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        struct stat st;
        if ((err == ELOOP || err == ENOTDIR) && lstat(root.c_str(), &st) == 0)
            refuse_drive(root, S_ISLNK(st.st_mode) ? "refused as drive C: it is a link"
                                                   : "refused as drive C: it is not a folder");
        drive_fails("cannot be opened", root, err);
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) drive_fails("cannot be opened", root, errno);
    if (st.st_uid != geteuid()) refuse_drive(root, "refused as drive C: it belongs to another user");
    // The mode of a folder just made went through the umask.
    if ((st.st_mode & 07777) != 0700 && fchmod(fd.get(), 0700) != 0)
        drive_fails("cannot be made private", root, errno);
    return {root, std::move(fd)};
}

// A Windows path's drive letter (upper case) and its names, with "." and ".."
// resolved. Throws Failure for any drive but C: and Z: or a path that leaves its drive.
char split_path(const std::string& p, std::vector<std::string>* parts) {
    if (p.find('\0') != std::string::npos) throw Failure("Bad file name \"" + p + "\"");
    if (p.size() < 2 || p[1] != ':' || !std::isalpha(static_cast<unsigned char>(p[0])))
        throw Failure("Path not found: \"" + p + "\" does not start with a drive");
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    if (drive != 'C' && drive != 'Z')
        throw Failure("Path not found: drive " + p.substr(0, 2) + " does not exist");
    if (p.size() > 2 && p[2] != '\\' && p[2] != '/')
        throw Failure("Path not found: \"" + p + "\" is relative to the drive's current folder");

    std::size_t pos = 2;
    while (pos < p.size()) {
        std::size_t next = p.find_first_of("\\/", pos);
        if (next == std::string::npos) next = p.size();
        std::string part = p.substr(pos, next - pos);
        if (part == "..") {
            if (parts->empty()) throw Failure("Path not found: \"" + p + "\" leaves drive " + drive + ":");
            parts->pop_back();
        } else if (!part.empty() && part != ".") {
            parts->push_back(std::move(part));
        }
        pos = next + 1;
    }
    return drive;
}

}  // namespace

namespace detail {

void Fd::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

Place find_place(const std::string& windows_path) {
    std::vector<std::string> parts;
    const char drive = split_path(windows_path, &parts);
    Place place;
    if (!parts.empty()) {
        place.name = parts.back();
        parts.pop_back();
    }
    if (drive == 'Z') {
        // Z: is the whole file system, where the program itself lives.
        std::string folder;
        for (const auto& part : parts) folder += "/" + part;
        place.folder.reset(open(folder.empty() ? "/" : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (place.folder.get() < 0) fail("Path not found", windows_path, errno);
        return place;
    }
    place.private_drive = true;
    place.folder = open_drive_c().second;
    for (const auto& part : parts) {
        detail::Fd next(openat(place.folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A link where a folder should be is no folder.
        if (next.get() < 0) fail("Path not found", windows_path, errno == ELOOP ? ENOTDIR : errno);
        place.folder = std::move(next);
    }
    return place;
}

Place host_place(const std::string& folder, const std::string& name) {
    Place place;
    place.name = name;
    place.folder.reset(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (place.folder.get() < 0) fail("Path not found", folder, errno);
    return place;
}

}  // namespace detail

std::string drive_c_root() { return open_drive_c().first; }

std::string host_path(const std::string& windows_path) {
    std::vector<std::string> parts;
    const char drive = split_path(windows_path, &parts);
    std::string host = drive == 'Z' ? "" : drive_c_root();
    for (const auto& part : parts) host += "/" + part;
    return host.empty() ? "/" : host;
}

int FreeFile() {
    auto& table = open_files();
    for (int n = kFirstFileNumber; n <= kLastFileNumber; ++n)
        if (table[n] < 0) return n;
    throw Failure("Too many files: every file number is in use");
}

void Kill(const std::string& path) {
    const detail::Place place = detail::find_place(path);
    struct stat st;
    if (fstatat(place.folder.get(), place.at_name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        fail("File not found", path, errno);
    if (S_ISDIR(st.st_mode)) throw Failure("Cannot delete \"" + path + "\": it is a folder");
    // A link goes itself (unlinkat never follows it); its target stays.
    if (is_open_file(st)) throw Failure("Cannot delete \"" + path + "\": the file is open");
    if (unlinkat(place.folder.get(), place.at_name(), 0) != 0) fail("Cannot delete", path, errno);
}

void MkDir(const std::string& path) {
    const detail::Place place = detail::find_place(path);
    if (place.name.empty() || mkdirat(place.folder.get(), place.at_name(), 0777) != 0) {
        if (place.name.empty() || errno == EEXIST) throw Failure("Cannot make folder \"" + path + "\": it exists");
        fail("Cannot make folder", path, errno);
    }
}

void RmDir(const std::string& path) {
    const detail::Place place = detail::find_place(path);
    if (place.name.empty()) throw Failure("Cannot remove \"" + path + "\": it is the drive's root");
    if (unlinkat(place.folder.get(), place.at_name(), AT_REMOVEDIR) != 0) {
        int err = errno;
        if (err == ENOTEMPTY || err == EEXIST)
            throw Failure("Cannot remove folder \"" + path + "\": it is not empty");
        fail("Cannot remove folder", path, err);
    }
}

namespace {

// Opens an existing regular file for reading, with its status; a file of
// another kind (a pipe, say) is refused without waiting on it.
detail::Fd open_regular(const std::string& path, const char* what, struct stat* st) {
    const detail::Place place = detail::find_place(path);
    detail::Fd fd(openat(place.folder.get(), place.at_name(),
                         O_RDONLY | O_NONBLOCK | O_CLOEXEC | place.no_follow_flag()));
    if (fd.get() < 0) fail(what, path, errno);
    if (fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode))
        throw Failure(std::string(what) + " \"" + path + "\": not a file");
    return fd;
}

}  // namespace

void OpenBinary(const std::string& path, int file_number) {
    checked_number(file_number);
    if (open_files()[file_number] >= 0)
        throw Failure("File number " + std::to_string(file_number) + " is already open");
    const detail::Place place = detail::find_place(path);
    // Never through a link on the private drive, and never waiting on a pipe.
    const int flags = O_NONBLOCK | O_CLOEXEC | place.no_follow_flag();
    detail::Fd fd(openat(place.folder.get(), place.at_name(), O_RDWR | O_CREAT | flags, 0666));
    if (fd.get() < 0 && (errno == EACCES || errno == EROFS))
        fd.reset(openat(place.folder.get(), place.at_name(), O_RDONLY | flags));
    if (fd.get() < 0) fail("Cannot open", path, errno);
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Failure("Cannot open \"" + path + "\": not a file");
    open_files()[file_number] = fd.release();
}

std::size_t Get(int file_number, void* dst, std::size_t size) {
    int fd = open_fd(file_number);
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure("Cannot read file number " + std::to_string(file_number) + ": " +
                          errno_text(errno));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void Close(int file_number) {
    int& fd = open_files()[checked_number(file_number)];
    if (fd < 0) return;  // closing a number that is not open does nothing
    int old = fd;
    fd = -1;
    if (close(old) != 0 && errno != EINTR)
        throw Failure("Error closing file number " + std::to_string(file_number) + ": " +
                      errno_text(errno));
}

void FileCopy(const std::string& source, const std::string& target) {
    struct stat st;
    const detail::Fd in = open_regular(source, "Cannot copy", &st);
    // Written beside the target and put in place when complete, so that a
    // failed copy leaves neither a half-written target nor a stray file.
    detail::NewFile out(detail::find_place(target));
    int err = out.open();
    std::vector<char> buf(1 << 16);
    while (!err) {
        ssize_t n = read(in.get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        for (ssize_t off = 0; off < n && !err;) {
            ssize_t w = write(out.fd(), buf.data() + off, static_cast<std::size_t>(n - off));
            if (w < 0) {
                if (errno != EINTR) err = errno;
                continue;
            }
            off += w;
        }
    }
    if (!err && fchmod(out.fd(), st.st_mode & 0777) != 0) err = errno;
    // On the disk before it bears the name, so that after a crash the target
    // holds either the copy or what it held before, never an empty file.
    if (!err && fdatasync(out.fd()) != 0) err = errno;
    if (!err) err = out.commit();
    if (err) fail("Cannot copy to", target, err);
}

}  // namespace plat
