// File operations on Windows paths: where drive C: lives, and how the
// operations fail.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/detail/files.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/seams/seams.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own data folder, so drive C: starts missing.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = testsupport::make_temp_dir("xdg");
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        root_ = data_ + "/zelvaro/drive_c";
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    static std::string read_all(const std::string& host) {
        std::ifstream in(host, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write_all(const std::string& host, const std::string& bytes) {
        std::ofstream(host, std::ios::binary) << bytes;
    }

    static std::vector<std::string> names_in(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string data_;
    std::string root_;
};

// While it lives, unnamed files are granted as given and the file calls are
// watched; the watch is never left behind.
class FileSeams {
public:
    explicit FileSeams(plat::UnnamedFiles how) { plat::set_unnamed_files(how); }
    ~FileSeams() {
        plat::set_file_call_watch({});
        plat::set_unnamed_files(plat::UnnamedFiles::as_they_are);
    }
    FileSeams(const FileSeams&) = delete;
    FileSeams& operator=(const FileSeams&) = delete;
};

bool is_marked(const std::string& name, const std::string& of) {
    const std::string mark = "." + of + ".partial-";
    return name.compare(0, mark.size(), mark) == 0;
}

TEST_F(FilesTest, WindowsPathsMapIntoDriveC) {
    struct Case {
        const char* windows;
        const char* host;  // under the drive folder; nullptr: refused
    } cases[] = {
        {"C:\\dransel\\velmoran.com", "/dransel/velmoran.com"},
        {"c:\\dransel\\velmoran.com", "/dransel/velmoran.com"},
        {"C:/dransel/velmoran.com", "/dransel/velmoran.com"},
        {"C:\\dransel/sub\\file", "/dransel/sub/file"},
        {"C:\\\\a\\\\b\\", "/a/b"},
        {"C:\\a\\.\\b\\..\\c", "/a/c"},
        {"C:\\a\\..", ""},
        {"C:\\", ""},
        {"C:", ""},
        {"C:\\..", nullptr},
        {"C:\\a\\..\\..\\etc\\passwd", nullptr},
        {"D:\\dransel", nullptr},
        {"dransel\\velmoran.com", nullptr},
        {"\\dransel\\velmoran.com", nullptr},
        {"/tmp/x", nullptr},
        {"C:dransel", nullptr},
        {"1:\\x", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windows);
        if (c.host) {
            EXPECT_EQ(plat::host_path(c.windows), root_ + c.host);
        } else {
            EXPECT_THROW(plat::host_path(c.windows), plat::Failure);
        }
    }
    EXPECT_THROW(plat::host_path(std::string("C:\\a\0b", 7)), plat::Failure);

    // Drive Z: is the whole file system, where the program itself lives.
    EXPECT_EQ(plat::host_path("Z:\\usr\\bin\\..\\lib"), "/usr/lib");
    EXPECT_EQ(plat::host_path("z:/x"), "/x");
    EXPECT_EQ(plat::host_path("Z:\\"), "/");
    EXPECT_THROW(plat::host_path("Z:\\.."), plat::Failure);
    EXPECT_THROW(plat::RmDir("Z:\\"), plat::Failure);
}

TEST_F(FilesTest, DriveFolderFollowsHomeAndIsPrivate) {
    // Made on first use, with its parents, mode 0700 whatever the umask.
    mode_t old = umask(0);
    EXPECT_EQ(plat::drive_c_root(), root_);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(root_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Without XDG_DATA_HOME (or with a relative one) it lives under HOME.
    std::string home = testsupport::make_temp_dir("home");
    std::string saved_home = getenv("HOME");
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(plat::drive_c_root(), home + "/.local/share/zelvaro/drive_c");
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(plat::host_path("C:\\x"), home + "/.local/share/zelvaro/drive_c/x");
    setenv("HOME", saved_home.c_str(), 1);
    EXPECT_TRUE(fs::is_directory(home + "/.local/share/zelvaro/drive_c"));
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", data_.c_str(), 1);

    // One that others could write is made private again.
    ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
    plat::MkDir("C:\\d");
    ASSERT_EQ(stat(root_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A link in place of the drive folder, or a folder of another user, is
    // refused by every step that needs the drive; neither is touched.
    const std::string elsewhere = testsupport::make_temp_dir("elsewhere");
    ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
    fs::rename(root_, root_ + ".real");
    fs::create_directory_symlink(elsewhere, root_);
    EXPECT_THROW(plat::drive_c_root(), plat::Failure);
    EXPECT_THROW(plat::MkDir("C:\\e"), plat::Failure);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    fs::remove(root_);
    fs::rename(root_ + ".real", root_);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(root_.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
        EXPECT_THROW(plat::drive_c_root(), plat::Failure);
        EXPECT_THROW(plat::host_path("C:\\d"), plat::Failure);
        EXPECT_THROW(plat::RmDir("C:\\d"), plat::Failure);
        EXPECT_THROW(plat::OpenBinary("C:\\d\\x", 1), plat::Failure);
        ASSERT_EQ(stat(root_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0777u);
        EXPECT_FALSE(fs::exists(root_ + "/d/x"));
        ASSERT_EQ(chown(root_.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(plat::drive_c_root(), root_);
}

// A drive C: that cannot be had at all leaves the panorama white: its
// failure tells the user why, whoever meets it.
TEST_F(FilesTest, ADriveThatCannotBeMadeOrFoundTellsWhy) {
    const std::string file = data_ + "/a file";
    write_all(file, "in the way");
    const struct {
        const char* what;
        std::string data_home;  // "": none, and no home folder either
        std::string message;
    } cases[] = {
        {"a data folder that is a file", file, "Drive C: cannot be made: \"" + file + "\" is not a folder"},
        {"a data folder inside a file", file + "/data", "Drive C: cannot be made: \"" + file + "\" is not a folder"},
        {"a data folder that cannot be made", "/proc/zelvaro-data",
         "Drive C: cannot be made: cannot make folder \"/proc/zelvaro-data\": No such file or directory"},
        {"no home folder", "", "Drive C: is not available: no home folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A user with no home: no HOME, and no entry in the user database.
        constexpr uid_t kNobodyKnown = 4242424;
        if (c.data_home.empty() && (geteuid() != 0 || getpwuid(kNobodyKnown))) continue;
        const pid_t pid = fork();
        if (pid == 0) {
            if (c.data_home.empty()) {
                unsetenv("XDG_DATA_HOME");
                unsetenv("HOME");
                if (setuid(kNobodyKnown) != 0) _exit(3);
            } else {
                setenv("XDG_DATA_HOME", c.data_home.c_str(), 1);
            }
            try {
                plat::drive_c_root();
            } catch (const plat::Failure& e) {
                if (e.tells_user() && e.what() == c.message) _exit(0);
                fprintf(stderr, "%s: %s\n", e.tells_user() ? "told" : "silent", e.what());
                _exit(2);
            }
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the drive was had; 2: the failure was silent or said else";
    }
    EXPECT_EQ(read_all(file), "in the way");
}

TEST_F(FilesTest, FoldersAndFiles) {
    EXPECT_THROW(plat::RmDir("C:\\dransel"), plat::Failure);  // missing
    plat::MkDir("C:\\dransel");
    EXPECT_TRUE(fs::is_directory(root_ + "/dransel"));
    EXPECT_THROW(plat::MkDir("C:\\dransel"), plat::Failure);          // exists
    EXPECT_THROW(plat::MkDir("C:\\missing\\sub"), plat::Failure);     // no parent
    EXPECT_THROW(plat::Kill("C:\\dransel\\velmoran.com"), plat::Failure);  // missing
    EXPECT_THROW(plat::Kill("C:\\dransel"), plat::Failure);           // a folder
    EXPECT_TRUE(fs::is_directory(root_ + "/dransel"));

    write_all(root_ + "/dransel/velmoran.com", "BM");
    EXPECT_THROW(plat::RmDir("C:\\dransel"), plat::Failure);  // not empty
    EXPECT_TRUE(fs::exists(root_ + "/dransel/velmoran.com"));
    EXPECT_THROW(plat::MkDir("C:\\dransel\\velmoran.com"), plat::Failure);  // a file is there
    EXPECT_THROW(plat::RmDir("C:\\dransel\\velmoran.com"), plat::Failure);  // not a folder

    plat::Kill("C:\\dransel\\velmoran.com");
    EXPECT_FALSE(fs::exists(root_ + "/dransel/velmoran.com"));
    plat::RmDir("C:\\dransel");
    EXPECT_FALSE(fs::exists(root_ + "/dransel"));
    EXPECT_THROW(plat::RmDir("C:\\"), plat::Failure);  // never the drive itself
    EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(FilesTest, BinaryReadsAndFileNumbers) {
    std::string bytes = "0123456789abcdefghij";
    plat::MkDir("C:\\d");
    write_all(root_ + "/d/data.bin", bytes);

    int n = plat::FreeFile();
    EXPECT_EQ(n, 1);
    plat::OpenBinary("C:\\d\\data.bin", n);
    EXPECT_EQ(plat::FreeFile(), 2);
    EXPECT_THROW(plat::OpenBinary("C:\\d\\data.bin", n), plat::Failure);  // number in use
    EXPECT_THROW(plat::Kill("C:\\d\\data.bin"), plat::Failure);           // file is open

    // Records follow one another; the read at the end is short and leaves
    // the rest of the buffer as it was.
    char head[14], rest[16];
    std::memset(rest, '#', sizeof rest);
    EXPECT_EQ(plat::Get(n, head, sizeof head), 14u);
    EXPECT_EQ(std::string(head, 14), bytes.substr(0, 14));
    EXPECT_EQ(plat::Get(n, rest, sizeof rest), 6u);
    EXPECT_EQ(std::string(rest, 6), bytes.substr(14));
    EXPECT_EQ(std::string(rest + 6, 10), std::string(10, '#'));
    EXPECT_EQ(plat::Get(n, rest, sizeof rest), 0u);
    plat::Close(n);
    plat::Close(n);  // closing a closed number does nothing
    EXPECT_THROW(plat::Get(n, rest, 1), plat::Failure);
    EXPECT_EQ(plat::FreeFile(), 1);

    // A missing file opens empty (and is made); a folder does not open.
    plat::OpenBinary("C:\\d\\new.bin", 7);
    EXPECT_EQ(plat::Get(7, rest, sizeof rest), 0u);
    plat::Close(7);
    EXPECT_TRUE(fs::is_regular_file(root_ + "/d/new.bin"));
    EXPECT_THROW(plat::OpenBinary("C:\\d", 8), plat::Failure);
    EXPECT_THROW(plat::OpenBinary("C:\\nofolder\\x.bin", 8), plat::Failure);
    EXPECT_EQ(plat::FreeFile(), 1);
    for (int bad : {0, 512, -1}) {
        EXPECT_THROW(plat::OpenBinary("C:\\d\\x.bin", bad), plat::Failure);
        EXPECT_THROW(plat::Close(bad), plat::Failure);
    }
    EXPECT_FALSE(fs::exists(root_ + "/d/x.bin"));

    // Every number in use: FreeFile fails.
    for (int i = 1; i <= 511; ++i) plat::OpenBinary("C:\\d\\data.bin", i);
    EXPECT_THROW(plat::FreeFile(), plat::Failure);
    for (int i = 1; i <= 511; ++i) plat::Close(i);
}

TEST_F(FilesTest, FileCopyLeavesNoStrayFiles) {
    plat::MkDir("C:\\d");
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_all(root_ + "/d/a.bin", bytes);
    write_all(root_ + "/d/b.bin", "old contents");

    plat::FileCopy("C:\\d\\a.bin", "C:\\d\\b.bin");  // replaces
    EXPECT_EQ(read_all(root_ + "/d/b.bin"), bytes);

    EXPECT_THROW(plat::FileCopy("C:\\d\\missing", "C:\\d\\c.bin"), plat::Failure);
    EXPECT_THROW(plat::FileCopy("C:\\d", "C:\\d\\c.bin"), plat::Failure);
    plat::MkDir("C:\\d\\sub");
    EXPECT_THROW(plat::FileCopy("C:\\d\\a.bin", "C:\\d\\sub"), plat::Failure);
    EXPECT_THROW(plat::FileCopy("C:\\d\\a.bin", "C:\\nofolder\\c.bin"), plat::Failure);

    int entries = 0;
    for (const auto& e : fs::directory_iterator(root_ + "/d")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3);  // a.bin, b.bin, sub
    EXPECT_TRUE(fs::is_empty(root_ + "/d/sub"));
}

TEST_F(FilesTest, LinksInTheDriveAreNeverFollowed) {
    // Outside the drive: a folder holding a file of the same name.
    const std::string outside = testsupport::make_temp_dir("outside");
    write_all(outside + "/velmoran.com", "not ours");
    plat::drive_c_root();
    fs::create_directory_symlink(outside, root_ + "/dransel");

    EXPECT_THROW(plat::Kill("C:\\dransel\\velmoran.com"), plat::Failure);
    EXPECT_THROW(plat::RmDir("C:\\dransel"), plat::Failure);
    EXPECT_THROW(plat::MkDir("C:\\dransel"), plat::Failure);
    EXPECT_THROW(plat::MkDir("C:\\dransel\\sub"), plat::Failure);
    EXPECT_THROW(plat::OpenBinary("C:\\dransel\\velmoran.com", 1), plat::Failure);
    EXPECT_THROW(plat::OpenBinary("C:\\dransel\\new.bin", 1), plat::Failure);
    EXPECT_THROW(plat::FileCopy("Z:" + outside + "/velmoran.com", "C:\\dransel\\copy.bin"), plat::Failure);
    EXPECT_THROW(plat::FileCopy("C:\\dransel\\velmoran.com", "C:\\copy.bin"), plat::Failure);
    EXPECT_TRUE(fs::is_symlink(root_ + "/dransel"));
    fs::remove(root_ + "/dransel");

    // A link where the file should be, to a file or to nothing: its target
    // is never deleted, written, read or made, and the link itself stays
    // until it is deleted.
    plat::MkDir("C:\\dransel");
    fs::create_symlink(outside + "/velmoran.com", root_ + "/dransel/velmoran.com");
    fs::create_symlink(outside + "/made.bin", root_ + "/dransel/dangling");
    write_all(root_ + "/source.bin", "source");
    for (const char* link : {"C:\\dransel\\velmoran.com", "C:\\dransel\\dangling"}) {
        SCOPED_TRACE(link);
        EXPECT_THROW(plat::RmDir(link), plat::Failure);
        EXPECT_THROW(plat::MkDir(link), plat::Failure);
        EXPECT_THROW(plat::OpenBinary(link, 1), plat::Failure);
        EXPECT_THROW(plat::FileCopy(link, "C:\\copy.bin"), plat::Failure);
        EXPECT_THROW(plat::FileCopy("C:\\source.bin", link), plat::Failure);
    }
    EXPECT_EQ(plat::FreeFile(), 1);
    EXPECT_TRUE(fs::is_symlink(root_ + "/dransel/velmoran.com"));
    EXPECT_TRUE(fs::is_symlink(root_ + "/dransel/dangling"));
    EXPECT_EQ(read_all(outside + "/velmoran.com"), "not ours");
    EXPECT_FALSE(fs::exists(outside + "/made.bin"));
    EXPECT_FALSE(fs::exists(root_ + "/copy.bin"));
    int entries = 0;
    for (const auto& e : fs::directory_iterator(root_ + "/dransel")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);  // the two links, and no stray file

    // Deleting such a link deletes the link alone.
    plat::Kill("C:\\dransel\\velmoran.com");
    plat::Kill("C:\\dransel\\dangling");
    EXPECT_TRUE(fs::is_empty(root_ + "/dransel"));
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"velmoran.com"});
    EXPECT_EQ(read_all(outside + "/velmoran.com"), "not ours");
}

TEST_F(FilesTest, CopiesAreFlushedBeforeTheirNameWhateverUnnamedFilesAreGranted) {
    plat::MkDir("C:\\d");
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    write_all(root_ + "/d/a.bin", bytes);
    ASSERT_EQ(chmod((root_ + "/d/a.bin").c_str(), 0640), 0);
    const struct {
        const char* what;
        plat::UnnamedFiles how;
        bool marked_file_made;  // the file was made under a marked name
    } cases[] = {
        {"as they are", plat::UnnamedFiles::as_they_are, false},
        {"no unnamed files", plat::UnnamedFiles::refused, true},
        {"named through /proc only", plat::UnnamedFiles::named_through_proc_only, false},
        {"never named", plat::UnnamedFiles::never_named, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root_ + "/d/new.bin");
        for (const std::string target : {"new.bin", "b.bin"}) {
            SCOPED_TRACE(target);
            write_all(root_ + "/d/b.bin", "old contents");
            std::vector<std::pair<std::string, std::string>> calls;
            // The files flushed, and the one given the target's name, by inode:
            // another file's flush (the unnamed one's, say) is no flush of it.
            std::vector<ino_t> flushed_files;
            ino_t named_file = 0;
            bool flushed_before_named = false;
            FileSeams seams(c.how);
            plat::set_file_call_watch([&](const std::string& call, int fd_or_folder, const std::string& name) {
                calls.emplace_back(call, name);
                struct stat st;
                if (call == "fdatasync" && fstat(fd_or_folder, &st) == 0) flushed_files.push_back(st.st_ino);
                if ((call == "linkat" || call == "renameat") && name == target &&
                    fstatat(fd_or_folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    named_file = st.st_ino;
                    flushed_before_named = std::count(flushed_files.begin(), flushed_files.end(), st.st_ino) > 0;
                }
            });
            EXPECT_NO_THROW(plat::FileCopy("C:\\d\\a.bin", "C:\\d\\" + target));
            plat::set_file_call_watch({});

            EXPECT_TRUE(read_all(root_ + "/d/" + target) == bytes);
            struct stat st;
            ASSERT_EQ(stat((root_ + "/d/" + target).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u);
            EXPECT_EQ(names_in(root_ + "/d"), (std::vector<std::string>{"a.bin", "b.bin", "new.bin"}));
            // After a crash the target holds the copy or what was there before.
            EXPECT_NE(named_file, 0u) << "never named";
            EXPECT_TRUE(flushed_before_named);
            EXPECT_EQ(std::any_of(calls.begin(), calls.end(),
                                  [&](const auto& call) {
                                      return call.first == "openat" && is_marked(call.second, target);
                                  }),
                      c.marked_file_made);
        }
    }
}

TEST_F(FilesTest, ACleanerNeverTakesALiveWritersMarkedFile) {
    plat::MkDir("C:\\d");
    write_all(root_ + "/d/a.bin", "new contents");
    write_all(root_ + "/d/b.bin", "old contents");
    FileSeams seams(plat::UnnamedFiles::refused);
    // Another writer of the same name, whose first step cleans up.
    auto another_writer = [] {
        plat::detail::NewFile other(plat::detail::find_place("C:\\d\\b.bin"));
        EXPECT_EQ(other.open(), 0);
    };

    // It runs right after our marked file is made, before our next step.
    bool ran = false;
    plat::set_file_call_watch([&](const std::string& call, int, const std::string& name) {
        if (call != "openat" || !is_marked(name, "b.bin") || ran) return;
        ran = true;
        another_writer();
    });
    EXPECT_NO_THROW(plat::FileCopy("C:\\d\\a.bin", "C:\\d\\b.bin"));
    EXPECT_TRUE(ran);
    EXPECT_EQ(read_all(root_ + "/d/b.bin"), "new contents");
    EXPECT_EQ(names_in(root_ + "/d"), (std::vector<std::string>{"a.bin", "b.bin"}));

    // A marked file goes only while its remover holds its lock, so that no
    // writer can take the file in the moment before: the stale one that the
    // cleaner removes, and the writer's own when it is dropped.
    write_all(root_ + "/d/.b.bin.partial-AbC123", "cut short");
    std::vector<std::pair<std::string, bool>> removed;  // name, locked then
    plat::set_file_call_watch([&](const std::string& call, int, const std::string& name) {
        if (call != "unlinkat" || !is_marked(name, "b.bin")) return;
        const int fd = open((root_ + "/d/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << name;
        removed.emplace_back(name, flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK);
        close(fd);
    });
    another_writer();
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], std::make_pair(std::string(".b.bin.partial-AbC123"), true));
    EXPECT_TRUE(removed[1].second) << removed[1].first;
    EXPECT_EQ(names_in(root_ + "/d"), (std::vector<std::string>{"a.bin", "b.bin"}));
}

// Runs the checks in a child process, which is killed when it is still
// waiting after a generous time: true when they all held.
bool holds_without_waiting(const std::function<bool()>& checks) {
    const pid_t pid = fork();
    if (pid == 0) _exit(checks() ? 0 : 1);
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "still waiting after a minute";
    return false;
}

bool fails(const std::function<void()>& step) {
    try {
        step();
    } catch (const plat::Failure&) {
        return true;
    }
    return false;
}

// A writer killed mid-copy leaves its marked file; the next writer of the
// name removes it: also where a lock needs a descriptor open for writing
// (NFS), and when the copy had already made the file read-only.
TEST_F(FilesTest, AKilledWritersMarkedFileGoesWithTheNextWriter) {
    plat::MkDir("C:\\d");
    const std::string stale = root_ + "/d/.b.bin.partial-AbC123";
    const struct {
        const char* what;
        bool locks_as_on_nfs;
        mode_t mode;
    } cases[] = {
        {"here", false, 0600},
        {"over NFS", true, 0600},
        {"made read-only by its copy", false, 0444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_all(stale, "cut short");
        ASSERT_EQ(chmod(stale.c_str(), c.mode), 0);
        plat::set_locks_as_on_nfs(c.locks_as_on_nfs);
        EXPECT_TRUE(holds_without_waiting([] {
            if (!testsupport::meet_file_modes_as_a_user()) return false;
            plat::detail::NewFile next(plat::detail::find_place("C:\\d\\b.bin"));
            return next.open() == 0;
        }));
        plat::set_locks_as_on_nfs(false);
        EXPECT_FALSE(fs::exists(stale));
        fs::remove(stale);
    }
}

TEST_F(FilesTest, PipesAreNotWaitedOn) {
    // A pipe that no one writes to would hold an ordinary open for good.
    plat::MkDir("C:\\d");
    ASSERT_EQ(mkfifo((root_ + "/d/pipe").c_str(), 0600), 0);
    write_all(root_ + "/d/file.bin", "data");
    const std::string pipe_on_z = "Z:" + root_ + "/d/pipe";
    EXPECT_TRUE(holds_without_waiting([&] {
        return fails([] { plat::OpenBinary("C:\\d\\pipe", 1); }) &&
               fails([] { plat::FileCopy("C:\\d\\pipe", "C:\\d\\copy.bin"); }) &&
               fails([&] { plat::FileCopy(pipe_on_z, "C:\\d\\copy.bin"); }) &&
               fails([] { plat::FileCopy("C:\\d\\file.bin", "C:\\d\\pipe"); });
    }));
    EXPECT_FALSE(fs::exists(root_ + "/d/copy.bin"));
    EXPECT_TRUE(fs::is_fifo(root_ + "/d/pipe"));
}

}  // namespace

TEST_F(FilesTest, TheDrivesTurnIsALockOnOneFileInTheDriveThatAnyOpenerOfItMeets) {
    using std::chrono::milliseconds;
    // The lock is on a regular file, which a program on another machine
    // sharing the home opens read-write and locks too (NFS carries such a
    // lock, not one on a folder).
    plat::DriveTurn turn = plat::take_drive_turn(milliseconds(0));
    ASSERT_TRUE(turn);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(root_))
        if (e.is_regular_file() && !e.is_symlink()) files.push_back(e.path().filename());
    ASSERT_EQ(files.size(), 1u);
    const std::string lock_file = root_ + "/" + files[0];
    const int other = open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    turn = plat::DriveTurn();
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    try {
        plat::take_drive_turn(milliseconds(30));
        ADD_FAILURE() << "a turn while another holds it";
    } catch (const plat::Failure& e) {
        EXPECT_TRUE(e.tells_user()) << e.what();
    }
    close(other);
    EXPECT_TRUE(plat::take_drive_turn(milliseconds(0)));
    EXPECT_EQ(names_in(root_), files) << "the turn leaves one file in the drive";
    // Where an exclusive lock needs the file open for writing (NFS), the
    // turn is had as well.
    plat::set_locks_as_on_nfs(true);
    EXPECT_NO_THROW(EXPECT_TRUE(plat::take_drive_turn(milliseconds(0))));
    plat::set_locks_as_on_nfs(false);

    // A link or a folder in the file's place cannot be locked: that is told,
    // and nothing behind the link is made, opened or locked.
    const std::string outside = testsupport::make_temp_dir("outside");
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a link to a file",
         [&] {
             write_all(outside + "/target", "not ours");
             fs::create_symlink(outside + "/target", lock_file);
         }},
        {"a dangling link", [&] { fs::create_symlink(outside + "/made", lock_file); }},
        {"a folder", [&] { fs::create_directory(lock_file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(lock_file);
        c.make();
        try {
            plat::take_drive_turn(milliseconds(0));
            ADD_FAILURE() << "a turn through " << c.what;
        } catch (const plat::Failure& e) {
            EXPECT_TRUE(e.tells_user()) << e.what();
            EXPECT_NE(std::string(e.what()).find("cannot be locked"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(outside + "/made"));
        if (fs::exists(outside + "/target")) {
            EXPECT_EQ(read_all(outside + "/target"), "not ours");
            const int fd = open((outside + "/target").c_str(), O_RDWR | O_CLOEXEC);
            EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            close(fd);
            fs::remove(outside + "/target");
        }
    }
    fs::remove_all(lock_file);
}
