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
#include <vector>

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

std::string data_home() {
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const std::string home = detail::home_folder();
    if (home.empty()) throw Failure("Drive C: is not available: no home folder");
    return home + "/.local/share";
}

// Makes every missing folder of an absolute path, private to the user
// whatever the umask.
void make_folders(const std::string& path) {
    try {
        detail::make_private_folders(path, true);
    } catch (const Failure& e) {
        throw Failure(std::string("Drive C: cannot be made: ") + e.what());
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

}  // namespace

std::string drive_c_root() {
    std::string root = data_home() + "/zelvaro/drive_c";
    make_folders(root);
    return root;
}

std::string host_path(const std::string& windows_path) {
    const std::string& p = windows_path;
    if (p.find('\0') != std::string::npos) throw Failure("Bad file name \"" + p + "\"");
    if (p.size() < 2 || p[1] != ':' || !std::isalpha(static_cast<unsigned char>(p[0])))
        throw Failure("Path not found: \"" + p + "\" does not start with a drive");
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    if (drive != 'C' && drive != 'Z')
        throw Failure("Path not found: drive " + p.substr(0, 2) + " does not exist");
    if (p.size() > 2 && p[2] != '\\' && p[2] != '/')
        throw Failure("Path not found: \"" + p + "\" is relative to the drive's current folder");

    std::vector<std::string> parts;
    std::size_t pos = 2;
    while (pos < p.size()) {
        std::size_t next = p.find_first_of("\\/", pos);
        if (next == std::string::npos) next = p.size();
        std::string part = p.substr(pos, next - pos);
        if (part == "..") {
            if (parts.empty()) throw Failure("Path not found: \"" + p + "\" leaves drive " + drive + ":");
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        pos = next + 1;
    }
    // Z: is the whole file system, where the program itself lives.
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
    std::string host = host_path(path);
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) fail("File not found", path, errno);
    if (S_ISDIR(st.st_mode)) throw Failure("Cannot delete \"" + path + "\": it is a folder");
    if (is_open_file(st)) throw Failure("Cannot delete \"" + path + "\": the file is open");
    if (unlink(host.c_str()) != 0) fail("Cannot delete", path, errno);
}

void MkDir(const std::string& path) {
    std::string host = host_path(path);
    if (host == drive_c_root()) throw Failure("Cannot make folder \"" + path + "\": it exists");
    if (mkdir(host.c_str(), 0777) != 0) {
        if (errno == EEXIST) throw Failure("Cannot make folder \"" + path + "\": it exists");
        fail("Cannot make folder", path, errno);
    }
}

void RmDir(const std::string& path) {
    std::string host = host_path(path);
    if (host == drive_c_root() || host == "/")
        throw Failure("Cannot remove \"" + path + "\": it is the drive's root");
    if (rmdir(host.c_str()) != 0) {
        int err = errno;
        if (err == ENOTEMPTY || err == EEXIST)
            throw Failure("Cannot remove folder \"" + path + "\": it is not empty");
        fail("Cannot remove folder", path, err);
    }
}

void OpenBinary(const std::string& path, int file_number) {
    checked_number(file_number);
    if (open_files()[file_number] >= 0)
        throw Failure("File number " + std::to_string(file_number) + " is already open");
    std::string host = host_path(path);
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("Cannot open", path, errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw Failure("Cannot open \"" + path + "\": not a file");
    }
    open_files()[file_number] = fd;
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
    std::string from = host_path(source);
    std::string to = host_path(target);
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail("Cannot copy", source, errno);
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        throw Failure("Cannot copy \"" + source + "\": not a file");
    }
    // Copy into a temporary file beside the target, then put it in place, so
    // that a failed copy leaves neither a half-written target nor a stray file.
    std::string temp = to + ".copy-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int out = mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        int err = errno;
        close(in);
        fail("Cannot copy to", target, err);
    }
    int err = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf.data() + off, static_cast<std::size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            off += w;
        }
        if (err) break;
    }
    close(in);
    if (!err && fchmod(out, st.st_mode & 0777) != 0) err = errno;
    if (close(out) != 0 && !err) err = errno;
    if (!err && rename(name.data(), to.c_str()) != 0) err = errno;
    if (err) {
        unlink(name.data());
        fail("Cannot copy to", target, err);
    }
}

}  // namespace plat
