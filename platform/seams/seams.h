// Test seams, linked only into the test build of the program and into the
// tests: the largest texture size and the pixel-format number, set from the
// environment (ZELVARO_TEST_MAX_TEXTURE_SIZE, ZELVARO_TEST_PIXEL_FORMAT_NUMBER)
// when first used. The calls that make, name, remove and lock files pass
// through here too, so that a test can refuse unnamed files, lock as NFS
// does, or reach the moments between two calls.
#pragma once

#include <functional>
#include <string>

namespace plat {

// When set (non-zero), OpenGL reports this as its largest texture size and
// refuses larger textures.
void set_max_texture_size_override(int size);

// When set (an errno value), fchmod fails with it, as it does on a file
// system mounted read-only or for a file marked immutable; 0 stops it.
void set_fchmod_refused(int err);

// When on, flock does what it does on NFS, where it is a lock on the server:
// an exclusive lock needs a descriptor open for writing (EBADF otherwise).
void set_locks_as_on_nfs(bool on);

// What the file system and kernel grant for unnamed (O_TMPFILE) files:
// as they are, no unnamed files at all, naming only through /proc (as before
// kernel 6.10 without the capability), or no naming at all (no /proc either).
enum class UnnamedFiles { as_they_are, refused, named_through_proc_only, never_named };
void set_unnamed_files(UnnamedFiles how);

// Told of every file call that makes, names, flushes or removes a file:
// "openat" (a file made with O_CREAT | O_EXCL), "linkat", "renameat" (with
// the new name), "unlinkat" (before the call) and "fdatasync" (the file's
// descriptor in place of the folder, no name).
// An empty function stops it.
using FileCallWatch = std::function<void(const std::string& call, int folder, const std::string& name)>;
void set_file_call_watch(FileCallWatch watch);

}  // namespace plat
