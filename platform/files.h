// File operations on Windows paths. Drive C: is a private per-user folder
// (mode 0700) under the XDG data directory: $XDG_DATA_HOME/zelvaro/drive_c,
// or ~/.local/share/zelvaro/drive_c. It must be the user's own; no operation
// follows a link inside it (a link there is neither a file nor a folder; Kill
// deletes the link itself, never its target), and none waits on a pipe.
// Every failing operation throws Failure; that of a refused drive folder
// tells the user (see failure.h).
#pragma once
#include <chrono>
#include <cstddef>
#include <string>

namespace plat {

// The host path for a Windows path ("C:\dir\file" -> <drive_c>/dir/file;
// "Z:\usr\bin" -> /usr/bin, drive Z: being the whole file system).
// Throws Failure for any other drive or a path that leaves its drive.
std::string host_path(const std::string& windows_path);
// The host folder that stands for drive C: (made on first use).
std::string drive_c_root();

int FreeFile();                              // the next free file number
void Kill(const std::string& path);          // delete a file (or a link)
void MkDir(const std::string& path);         // make a folder
void RmDir(const std::string& path);         // remove an empty folder
// Opens for byte-wise access (made empty when it does not exist).
void OpenBinary(const std::string& path, int file_number);
// Reads up to size bytes at the file's current position into dst; returns
// how many were read (fewer at the end of the file; the rest is untouched).
std::size_t Get(int file_number, void* dst, std::size_t size);
void Close(int file_number);
void FileCopy(const std::string& source, const std::string& target);

// One user's programs may share drive C: (two X servers, one home, on one
// machine or on several sharing it over NFS). Whoever works with files there
// that others could delete holds the drive's turn: a lock on a small file in
// the drive's root, kept while the DriveTurn lives.
class DriveTurn {
public:
    DriveTurn() = default;  // holds no turn
    ~DriveTurn();
    DriveTurn(DriveTurn&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    DriveTurn& operator=(DriveTurn&& o) noexcept;
    explicit operator bool() const { return fd_ >= 0; }

private:
    friend DriveTurn take_drive_turn(std::chrono::milliseconds timeout);
    int fd_ = -1;
};
// Waits for the turn while another holds it, but never longer than timeout:
// then, or when the drive is refused or cannot be locked, throws a Failure
// that tells the user (a load without its turn leaves the panorama white).
DriveTurn take_drive_turn(std::chrono::milliseconds timeout);

// The system folder ("C:\Windows\System32" on the private drive, made when
// missing) into buffer; returns its length, or the size needed (with nothing
// written) when the buffer is too small.
unsigned GetSystemDirectoryA(char* buffer, unsigned size);

}  // namespace plat
