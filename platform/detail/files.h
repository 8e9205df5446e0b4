// Reaching the files behind Windows paths safely (not for the system's code).
#pragma once
#include <fcntl.h>

#include <string>
#include <utility>

namespace plat::detail {

// A file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The entry a Windows path names: the folder that holds it, open, and its
// last name ("" for a drive's root). Drive C: is private: it must be the
// user's own folder, and no link in it is followed, so that nothing placed
// there can lead a file operation out of it. Throws Failure.
struct Place {
    Fd folder;
    std::string name;
    bool private_drive = false;

    int no_follow_flag() const { return private_drive ? O_NOFOLLOW : 0; }
    // The name to hand to the *at calls: "." for a drive's root.
    const char* at_name() const { return name.empty() ? "." : name.c_str(); }
};
Place find_place(const std::string& windows_path);
// The entry name in a host folder, the folder's path taken as the kernel
// takes it: no drive rules, so a '\\' or a ".." in a name is only a byte of
// that name. Throws Failure.
Place host_place(const std::string& folder, const std::string& name);

// A new file made in a place's folder and put at the place only when
// complete: it has no name while it is written, where the file system
// allows, else a marked one that the next writer of the place removes once
// its maker is gone (also when the unnamed file cannot be named in the end).
// Unless committed, it is dropped.
class NewFile {
public:
    explicit NewFile(Place place) : place_(std::move(place)) {}
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int open();  // 0, or an errno value
    int fd() const { return fd_.get(); }
    // Puts the file at the place, replacing a regular file but nothing else
    // (a link or a folder stays, and the commit fails). 0, or an errno value.
    int commit();

private:
    int make_marked();
    int copy_to_marked();
    int link_as(const std::string& name);

    Place place_;
    Fd fd_;
    std::string temp_;  // the marked name, when the file has one
    bool committed_ = false;
};

}  // namespace plat::detail
