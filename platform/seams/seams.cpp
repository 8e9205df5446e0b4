// The test seams. Mesa cannot be told to report a smaller texture limit, so
// the test build is linked with --wrap for the two OpenGL calls that the
// limit affects, and these wrappers stand in front of the driver. GLX has no
// pixel-format numbers to vary, so the number the layer chooses is wrapped too.
// Unnamed files work here, the tests run as root and there is no NFS, so the
// roads taken where files cannot be made or named, a mode cannot be changed,
// or a lock needs write access, are reached by wrapping the file calls.
#include "platform/seams/seams.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <utility>

#include <climits>
#include <cstdlib>


extern "C" {
int __real_zelvaro_chosen_pixel_format();
int __real_openat(int folder, const char* path, int flags, ...);
int __real_linkat(int old_folder, const char* old_path, int new_folder, const char* new_path, int flags);
int __real_renameat(int old_folder, const char* old_path, int new_folder, const char* new_path);
int __real_unlinkat(int folder, const char* path, int flags);
int __real_fdatasync(int fd);
int __real_fchmod(int fd, mode_t mode);
int __real_flock(int fd, int operation);
void __real_glGetIntegerv(GLenum pname, GLint* data);
void __real_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                         GLint border, GLenum format, GLenum type, const void* pixels);
}

namespace {

// The whole positive number, up to max, held by the environment variable; 0
// when it is unset or holds anything else.
int seam_setting(const char* name, long max) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return *end == '\0' && n > 0 && n <= max ? static_cast<int>(n) : 0;
}

// 0: no override. The environment is read once, on first use.
int& override_size() {
    static int size = seam_setting("ZELVARO_TEST_MAX_TEXTURE_SIZE", 1L << 20);
    return size;
}

int pixel_format_number() {
    static const int number = seam_setting("ZELVARO_TEST_PIXEL_FORMAT_NUMBER", INT_MAX);
    return number;
}

bool& locks_as_on_nfs() {
    static bool on = false;
    return on;
}

int& fchmod_refusal() {
    static int err = 0;
    return err;
}

plat::UnnamedFiles& unnamed_files() {
    static plat::UnnamedFiles how = plat::UnnamedFiles::as_they_are;
    return how;
}

plat::FileCallWatch& file_call_watch() {
    static plat::FileCallWatch watch;
    return watch;
}

void tell(const char* call, int folder, const char* name) {
    if (!file_call_watch()) return;
    const int saved = errno;
    file_call_watch()(call, folder, name ? name : "");
    errno = saved;
}

int refuse(int err) {
    errno = err;
    return -1;
}

}  // namespace

namespace plat {

void set_max_texture_size_override(int size) { override_size() = size > 0 ? size : 0; }
void set_fchmod_refused(int err) { fchmod_refusal() = err; }
void set_locks_as_on_nfs(bool on) { locks_as_on_nfs() = on; }
void set_unnamed_files(UnnamedFiles how) { unnamed_files() = how; }
void set_file_call_watch(FileCallWatch watch) { file_call_watch() = std::move(watch); }

}  // namespace plat

extern "C" void __wrap_glGetIntegerv(GLenum pname, GLint* data) {
    __real_glGetIntegerv(pname, data);
    // Without a current context the driver leaves data alone; so do we.
    if (pname == GL_MAX_TEXTURE_SIZE && data && override_size() > 0 && glXGetCurrentContext())
        *data = override_size();
}

extern "C" void __wrap_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                    GLsizei height, GLint border, GLenum format, GLenum type,
                                    const void* pixels) {
    int limit = override_size();
    if (limit > 0 && (width > limit || height > limit)) {
        // Do what a driver with that limit does: a proxy query comes back
        // empty, a real upload is refused with GL_INVALID_VALUE and leaves
        // the texture as it was. Sizes beyond every driver's limit get both
        // from the real driver without it touching the pixels.
        bool proxy = target == GL_PROXY_TEXTURE_2D || target == GL_PROXY_TEXTURE_CUBE_MAP;
        GLsizei refused = proxy ? (GLsizei{1} << 30) : -1;
        __real_glTexImage2D(target, level, internalformat, refused, refused, border, format, type, nullptr);
        return;
    }
    __real_glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
}

extern "C" int __wrap_zelvaro_chosen_pixel_format() {
    const int number = pixel_format_number();
    return number ? number : __real_zelvaro_chosen_pixel_format();
}

extern "C" int __wrap_openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    // What a file system without unnamed files answers.
    if ((flags & O_TMPFILE) == O_TMPFILE && unnamed_files() == plat::UnnamedFiles::refused)
        return refuse(EOPNOTSUPP);
    const int fd = __real_openat(folder, path, flags, mode);
    if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) tell("openat", folder, path);
    return fd;
}

extern "C" int __wrap_linkat(int old_folder, const char* old_path, int new_folder, const char* new_path,
                             int flags) {
    // A kernel before 6.10 refuses AT_EMPTY_PATH without the capability, and
    // with no /proc its links to our descriptors are not there.
    const auto how = unnamed_files();
    if ((flags & AT_EMPTY_PATH) &&
        (how == plat::UnnamedFiles::named_through_proc_only || how == plat::UnnamedFiles::never_named))
        return refuse(ENOENT);
    if (how == plat::UnnamedFiles::never_named && old_path && std::strncmp(old_path, "/proc/", 6) == 0)
        return refuse(ENOENT);
    const int result = __real_linkat(old_folder, old_path, new_folder, new_path, flags);
    if (result == 0) tell("linkat", new_folder, new_path);
    return result;
}

extern "C" int __wrap_renameat(int old_folder, const char* old_path, int new_folder, const char* new_path) {
    const int result = __real_renameat(old_folder, old_path, new_folder, new_path);
    if (result == 0) tell("renameat", new_folder, new_path);
    return result;
}

extern "C" int __wrap_unlinkat(int folder, const char* path, int flags) {
    tell("unlinkat", folder, path);
    return __real_unlinkat(folder, path, flags);
}

extern "C" int __wrap_fdatasync(int fd) {
    const int result = __real_fdatasync(fd);
    if (result == 0) tell("fdatasync", fd, nullptr);
    return result;
}

extern "C" int __wrap_fchmod(int fd, mode_t mode) {
    return fchmod_refusal() ? refuse(fchmod_refusal()) : __real_fchmod(fd, mode);
}

extern "C" int __wrap_flock(int fd, int operation) {
    if (locks_as_on_nfs() && (operation & LOCK_EX)) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return refuse(EBADF);
    }
    return __real_flock(fd, operation);
}
