// The POSIX file layer (the desktop's and the converter's) on a real folder:
// a file written whole or not at all, what it may replace, what it leaves,
// and the order of its flushes.
// System calls that the file system rarely fails are failed on purpose by the
// definitions of fsync, renameat, linkat and openat below, which take the
// place of the C library's in this program.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sched.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"

namespace {

// ---- injected failures, and a record of the calls that matter ----

struct Injected {
    int fileFlush = 0;    // errno for fsync of a regular file; 0: none
    int folderFlush = 0;  // errno for fsync of a folder
    int rename = 0;       // errno for renameat
    int link = 0;         // errno for linkat
    int unnamed = 0;      // errno for openat with O_TMPFILE
    bool takeName = false;  // another process creates the name of the first named create just before it
};
Injected Inject;
std::vector<std::string> Calls;  // "fsync file", "fsync folder", "rename", "link", "unnamed", "named"
// What the other process of Inject.takeName put there: its name, in the folder of the create.
const std::string TakersBytes = "another process's file, longer than any snapshot of these tests";
std::vector<std::string> Taken;

bool isFolder(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

int fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

extern "C" int fsync(int fd) {
    const bool folder = isFolder(fd);
    Calls.push_back(folder ? "fsync folder" : "fsync file");
    const int error = folder ? Inject.folderFlush : Inject.fileFlush;
    return error != 0 ? fail(error) : static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    Calls.push_back("rename");
    return Inject.rename != 0 ? fail(Inject.rename) : static_cast<int>(syscall(SYS_renameat, fromFolder, from, toFolder, to));
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    Calls.push_back("link");
    return Inject.link != 0 ? fail(Inject.link)
                            : static_cast<int>(syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        Calls.push_back("unnamed");
        if (Inject.unnamed != 0) return fail(Inject.unnamed);
    } else if ((flags & O_CREAT) != 0) {
        Calls.push_back("named");
        if (Inject.takeName) {
            Inject.takeName = false;
            const int taker = static_cast<int>(syscall(SYS_openat, folder, name, O_CREAT | O_EXCL | O_WRONLY, 0644));
            if (taker >= 0) {
                if (write(taker, TakersBytes.data(), TakersBytes.size()) != static_cast<ssize_t>(TakersBytes.size())) {
                    Calls.push_back("taker's write failed");
                }
                close(taker);
                Taken.push_back(name);
            }
        }
    }
    return static_cast<int>(syscall(SYS_openat, folder, name, flags, mode));
}

namespace {

using namespace posix_files;

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class PosixFiles : public ::testing::Test {
protected:
    std::string folder;
    std::string target;  // folder/PIC.bmp
    const std::vector<uint8_t> newBytes = bytesOf("the new snapshot, all of it");
    const std::vector<uint8_t> oldBytes = bytesOf("an older snapshot");

    void SetUp() override {
        Inject = Injected{};
        Calls.clear();
        char pattern[] = "/tmp/quillet-posix-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        target = folder + "/PIC.bmp";
        takeFailure();
    }

    void TearDown() override {
        Inject = Injected{};
        // The file a test read is remembered until the next read: a file of
        // a later test could get its inode number.
        uint16_t handle;
        if (openRead("/", handle)) closeFile(handle);
        removeAll(folder);
    }

    static void removeAll(const std::string& path) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) return;
        if (S_ISDIR(status.st_mode)) {
            for (const std::string& entry : list(path)) removeAll(path + "/" + entry);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }

    static std::set<std::string> list(const std::string& path) {
        std::set<std::string> names;
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr) return names;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(dir);
        return names;
    }

    std::set<std::string> entries() const { return list(folder); }

    std::string path(const std::string& name) const { return folder + "/" + name; }

    static void put(const std::string& name, const std::vector<uint8_t>& bytes, mode_t mode = 0644) {
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        chmod(name.c_str(), mode);
    }

    static std::vector<uint8_t> read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static mode_t modeOf(const std::string& name) {
        struct stat status;
        return lstat(name.c_str(), &status) == 0 ? status.st_mode : 0;
    }

    // The whole way: create, write in two parts, commit.
    bool save(const std::string& name) {
        uint16_t handle;
        if (!createTemporary(name.c_str(), handle)) return false;
        const size_t half = newBytes.size() / 2;
        EXPECT_TRUE(writeFile(handle, newBytes.data(), static_cast<uint16_t>(half)));
        EXPECT_TRUE(writeFile(handle, newBytes.data() + half, static_cast<uint16_t>(newBytes.size() - half)));
        return commitFile(handle, name.c_str());
    }

    static std::string failure() {
        const char* reason = takeFailure();
        return reason == nullptr ? "" : reason;
    }
};

TEST_F(PosixFiles, NewFileAppearsWholeWithTheUsualPermissions) {
    const mode_t mask = umask(022);
    umask(mask);
    uint16_t handle;
    ASSERT_TRUE(createTemporary(target.c_str(), handle));
    ASSERT_TRUE(writeFile(handle, newBytes.data(), static_cast<uint16_t>(newBytes.size())));
    EXPECT_TRUE(entries().empty()) << "nothing under any name before the commit";
    ASSERT_TRUE(commitFile(handle, target.c_str()));
    EXPECT_EQ(read(target), newBytes);
    EXPECT_EQ(entries(), std::set<std::string>{"PIC.bmp"});
    EXPECT_EQ(modeOf(target) & 07777, 0666 & ~mask);
    EXPECT_EQ(failure(), "");
}

TEST_F(PosixFiles, ReplacedFileKeepsItsPermissionBits) {
    // Any write permission bit makes a file writable to someone: only the
    // group's (0060) or only others' (0006) too.
    for (mode_t mode : {0600, 0640, 0644, 0604, 0200, 0755, 0060, 0006}) {
        SCOPED_TRACE(mode);
        put(target, oldBytes, mode);
        ASSERT_TRUE(save(target));
        EXPECT_EQ(read(target), newBytes);
        EXPECT_EQ(modeOf(target) & 07777, mode);
        EXPECT_EQ(entries(), std::set<std::string>{"PIC.bmp"});
    }
}

TEST_F(PosixFiles, ReadOnlyFileStaysForEveryUser) {
    for (mode_t mode : {0444, 0400, 0000, 0555}) {
        SCOPED_TRACE(mode);
        put(target, oldBytes, mode);
        EXPECT_FALSE(save(target));
        EXPECT_EQ(failure(), "read-only file");
        chmod(target.c_str(), 0644);
        EXPECT_EQ(read(target), oldBytes);
        EXPECT_EQ(entries(), std::set<std::string>{"PIC.bmp"}) << "no temporary file left";
    }
}

TEST_F(PosixFiles, WhatStandsAtTheNameDecides) {
    put(path("elsewhere"), oldBytes);
    const struct {
        const char* what;
        bool (*make)(const std::string& at, const std::string& elsewhere);
        bool saved;
        std::string reason;
    } cases[] = {
        {"a FIFO", [](const std::string& at, const std::string&) { return mkfifo(at.c_str(), 0644) == 0; }, false,
         "not a regular file"},
        {"a socket",
         [](const std::string& at, const std::string&) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
             const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             close(fd);
             return bound;
         },
         false, "not a regular file"},
        {"a folder", [](const std::string& at, const std::string&) { return mkdir(at.c_str(), 0755) == 0; }, false,
         std::strerror(EISDIR)},
        {"a link, replaced itself",
         [](const std::string& at, const std::string& elsewhere) { return symlink(elsewhere.c_str(), at.c_str()) == 0; },
         true, ""},
        {"a link to nothing",
         [](const std::string& at, const std::string&) { return symlink("missing", at.c_str()) == 0; }, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeAll(target);
        ASSERT_TRUE(c.make(target, path("elsewhere")));
        const mode_t before = modeOf(target);
        EXPECT_EQ(save(target), c.saved);
        EXPECT_EQ(failure(), c.reason);
        if (c.saved) {
            EXPECT_TRUE(S_ISREG(modeOf(target)));
            EXPECT_EQ(read(target), newBytes);
        } else {
            EXPECT_EQ(modeOf(target), before) << "left as it was";
        }
        EXPECT_EQ(read(path("elsewhere")), oldBytes) << "a link is never followed";
        EXPECT_EQ(entries(), (std::set<std::string>{"PIC.bmp", "elsewhere"})) << "no temporary file left";
    }
}

TEST_F(PosixFiles, DeviceAtTheNameStays) {
    if (mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no right to make a device here";
    EXPECT_FALSE(save(target));
    EXPECT_EQ(failure(), "not a regular file");
    EXPECT_TRUE(S_ISCHR(modeOf(target)));
    EXPECT_EQ(entries(), std::set<std::string>{"PIC.bmp"});
}

TEST_F(PosixFiles, OtherFilesNearbyAreNeverOpened) {
    // Names a fixed temporary name would have used: each kind of thing stays.
    put(path("notes.txt"), oldBytes);
    ASSERT_EQ(symlink("notes.txt", path("PIC.$$$").c_str()), 0);
    ASSERT_EQ(mkfifo(path("PIC.$$_").c_str(), 0644), 0);
    ASSERT_EQ(link(path("notes.txt").c_str(), path("PIC.tmp").c_str()), 0);
    const std::set<std::string> before = entries();
    ASSERT_TRUE(save(target));
    ASSERT_TRUE(save(target));
    std::set<std::string> after = before;
    after.insert("PIC.bmp");
    EXPECT_EQ(entries(), after);
    EXPECT_EQ(read(path("notes.txt")), oldBytes);
    EXPECT_TRUE(S_ISLNK(modeOf(path("PIC.$$$"))));
    EXPECT_TRUE(S_ISFIFO(modeOf(path("PIC.$$_"))));
}

TEST_F(PosixFiles, DiscardLeavesNothingAndTheOldFileAsItWas) {
    put(target, oldBytes);
    uint16_t handle;
    ASSERT_TRUE(createTemporary(target.c_str(), handle));
    ASSERT_TRUE(writeFile(handle, newBytes.data(), 5));
    discardFile(handle);
    EXPECT_EQ(read(target), oldBytes);
    EXPECT_EQ(entries(), std::set<std::string>{"PIC.bmp"});
}

TEST_F(PosixFiles, TwoWritersOfOneNameBothLandWhole) {
    uint16_t first, second;
    ASSERT_TRUE(createTemporary(target.c_str(), first));
    ASSERT_TRUE(createTemporary(target.c_str(), second));
    const std::vector<uint8_t> other = bytesOf("the other viewer's snapshot");
    ASSERT_TRUE(writeFile(first, newBytes.data(), static_cast<uint16_t>(newBytes.size())));
    ASSERT_TRUE(writeFile(second, other.data(), static_cast<uint16_t>(other.size())));
    ASSERT_TRUE(commitFile(first, target.c_str()));
    EXPECT_EQ(read(target), newBytes);
    ASSERT_TRUE(commitFile(second, target.c_str()));
    EXPECT_EQ(read(target), other);
    EXPECT_EQ(entries(), std::set<std::string>{"PIC.bmp"});
}

TEST_F(PosixFiles, LongestNameStillWorks) {
    const std::string longest = path(std::string(251, 'n') + ".bmp");
    ASSERT_TRUE(save(longest));
    EXPECT_EQ(read(longest), newBytes);
    EXPECT_EQ(entries().size(), 1u);
}

// The forms a name takes that have no folder part before its last part, or
// only "/": the picture is read and its snapshot saved by that form, in a
// process of its own that makes the work folder its current folder or its
// root.
TEST_F(PosixFiles, NameForms) {
    enum class Enter { CurrentFolder, AsRoot };
    const struct {
        const char* what;
        Enter enter;
        const char* picture;
        const char* snapshot;
    } cases[] = {
        {"a name in the current folder", Enter::CurrentFolder, "PIC.fli", "PIC.bmp"},
        {"a name directly under /", Enter::AsRoot, "/PIC.fli", "/PIC.bmp"},
    };
    // What the process tells by its status.
    constexpr int Saved = 0, NotEntered = 1, NotRead = 2, NotSaved = 3;
    const char* const told[] = {"saved", "the folder could not be entered", "the picture was not read",
                                "the snapshot was not saved"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeAll(target);
        put(path("PIC.fli"), oldBytes);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A root of its own needs the right to change it, which a user
            // namespace gives a process without it.
            bool entered = c.enter == Enter::CurrentFolder
                               ? chdir(folder.c_str()) == 0
                               : (chroot(folder.c_str()) == 0 ||
                                  (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && chroot(folder.c_str()) == 0)) &&
                                     chdir("/") == 0;
            if (!entered) _exit(NotEntered);
            uint16_t handle;
            uint8_t bytes[64];
            if (!openRead(c.picture, handle) || !readFile(handle, bytes, sizeof bytes) || !closeFile(handle)) {
                _exit(NotRead);
            }
            _exit(save(c.snapshot) ? Saved : NotSaved);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const int result = WEXITSTATUS(status);
        ASSERT_LE(result, NotSaved);
        if (result == NotEntered && c.enter == Enter::AsRoot) {
            std::printf("  (%s: no root of its own can be made here)\n", c.what);
            continue;
        }
        EXPECT_EQ(result, Saved) << told[result];
        EXPECT_EQ(read(target), newBytes);
        EXPECT_EQ(entries(), (std::set<std::string>{"PIC.bmp", "PIC.fli"}));
    }
}

TEST_F(PosixFiles, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    put(target, oldBytes);
    ASSERT_TRUE(save(target));
    std::vector<std::string> order;
    for (const std::string& call : Calls) {
        if (call != "unnamed" && call != "named") order.push_back(call);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"fsync file", "link", "rename", "fsync folder"}));
}

TEST_F(PosixFiles, InjectedFailures) {
    const struct {
        const char* what;
        Injected inject;
        bool saved;
        bool lands;  // the new file is at the name
        std::string reason;
    } cases[] = {
        {"the file's flush fails", {.fileFlush = EIO}, false, false, std::strerror(EIO)},
        {"the file system has no folder flush", {.folderFlush = EINVAL}, true, true, ""},
        {"the folder flush is not supported", {.folderFlush = EOPNOTSUPP}, true, true, ""},
        {"the folder flush fails", {.folderFlush = EIO}, false, true, std::strerror(EIO)},
        {"the rename fails", {.rename = EXDEV}, false, false, std::strerror(EXDEV)},
        {"the link fails", {.link = EPERM}, false, false, std::strerror(EPERM)},
        {"no unnamed files", {.unnamed = EOPNOTSUPP}, true, true, ""},
        {"no unnamed files, the rename fails", {.rename = EXDEV, .unnamed = EOPNOTSUPP}, false, false,
         std::strerror(EXDEV)},
        {"no unnamed files, the flush fails", {.fileFlush = EIO, .unnamed = EISDIR}, false, false, std::strerror(EIO)},
        // The other process's file stays as it is, under its name; another name serves.
        {"no unnamed files, the name taken at the open", {.unnamed = EOPNOTSUPP, .takeName = true}, true, true, ""},
    };
    for (const auto& c : cases) {
        for (bool old : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (old ? ", old file present" : ", no old file"));
            removeAll(target);
            if (old) put(target, oldBytes, 0640);
            Inject = c.inject;
            Calls.clear();
            Taken.clear();
            EXPECT_EQ(save(target), c.saved);
            Inject = Injected{};
            EXPECT_EQ(failure(), c.reason);
            std::set<std::string> others;
            for (const std::string& name : Taken) {
                EXPECT_EQ(read(path(name)), bytesOf(TakersBytes)) << name << " of the other process changed";
                others.insert(name);
            }
            EXPECT_EQ(Taken.size(), c.inject.takeName ? 1u : 0u) << "the name taken at the open";
            if (c.lands) {
                EXPECT_EQ(read(target), newBytes);
                if (old) {
                    EXPECT_EQ(modeOf(target) & 07777, 0640u);
                }
            } else if (old) {
                EXPECT_EQ(read(target), oldBytes);
            }
            std::set<std::string> left = entries();
            for (const std::string& name : others) EXPECT_EQ(left.erase(name), 1u) << name << " is gone";
            EXPECT_EQ(left, old || c.lands ? std::set<std::string>{"PIC.bmp"} : std::set<std::string>{})
                << "no temporary file left";
            for (const std::string& name : others) unlink(path(name).c_str());
            if (c.inject.unnamed != 0) {
                EXPECT_NE(std::find(Calls.begin(), Calls.end(), "named"), Calls.end()) << "a named file was made";
            }
        }
    }
}

TEST_F(PosixFiles, FolderThatIsNotThere) {
    const std::string name = path("missing/PIC.bmp");
    uint16_t handle;
    EXPECT_FALSE(createTemporary(name.c_str(), handle));
    EXPECT_EQ(failure(), std::strerror(ENOENT));
    EXPECT_TRUE(entries().empty());
}

TEST_F(PosixFiles, ReplacesFileKnowsThePicture) {
    put(path("PIC.FLI"), oldBytes);
    put(path("other.bmp"), oldBytes);
    ASSERT_EQ(link(path("PIC.FLI").c_str(), path("hard.bmp").c_str()), 0);
    ASSERT_EQ(symlink("other.bmp", path("via.fli").c_str()), 0);
    ASSERT_EQ(symlink("PIC.FLI", path("link.bmp").c_str()), 0);
    const struct {
        std::string name, existing;
        bool replaces;
    } cases[] = {
        {path("x.bmp"), path("x.bmp"), true},           // the picture's own name, whether it exists or not
        {path("hard.bmp"), path("PIC.FLI"), true},      // one file under two names
        {path("other.bmp"), path("via.fli"), true},     // the picture is a link to the snapshot's file
        {path("link.bmp"), path("PIC.FLI"), false},     // a link at the name is replaced, not what it leads to
        {path("other.bmp"), path("PIC.FLI"), false},    // two files
        {path("missing.bmp"), path("PIC.FLI"), false},  // nothing at the name yet
        {path("PIC.bmp"), path("missing.fli"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.existing);
        EXPECT_EQ(replacesFile(c.name.c_str(), c.existing.c_str()), c.replaces);
        EXPECT_EQ(failure(), c.replaces ? "would replace the picture" : "");
    }
}

// The file that was read is known by what it is, not by its name: a
// snapshot never takes its place, whatever happened to names since the read.
TEST_F(PosixFiles, TheFileReadIsNeverReplaced) {
    const std::vector<uint8_t> picture = bytesOf("the picture's bytes");
    const std::vector<uint8_t> other = bytesOf("another picture put at the old name");
    const struct {
        const char* what;
        void (*change)(const std::string& at, const std::vector<uint8_t>& other);  // `at`: the folder
        bool replaces;  // replacesFile(PIC.bmp, PIC.FLI) after the change
        bool afterCheck;  // the change comes between replacesFile and commitFile
    } cases[] = {
        {"the picture renamed to the snapshot's name",
         [](const std::string& at, const std::vector<uint8_t>&) {
             ASSERT_EQ(rename((at + "/PIC.FLI").c_str(), (at + "/PIC.bmp").c_str()), 0);
         },
         true, false},
        {"the picture renamed to the snapshot's name after the check",
         [](const std::string& at, const std::vector<uint8_t>&) {
             ASSERT_EQ(rename((at + "/PIC.FLI").c_str(), (at + "/PIC.bmp").c_str()), 0);
         },
         false, true},
        {"the picture moved away, another file at its name, linked as the snapshot",
         [](const std::string& at, const std::vector<uint8_t>& bytes) {
             ASSERT_EQ(rename((at + "/PIC.FLI").c_str(), (at + "/shown.fli").c_str()), 0);
             put(at + "/PIC.FLI", bytes);
             ASSERT_EQ(link((at + "/PIC.FLI").c_str(), (at + "/PIC.bmp").c_str()), 0);
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& entry : entries()) removeAll(path(entry));
        put(path("PIC.FLI"), picture);
        uint16_t handle;
        ASSERT_TRUE(openRead(path("PIC.FLI").c_str(), handle));
        uint8_t buffer[64];
        ASSERT_TRUE(readFile(handle, buffer, sizeof buffer));
        ASSERT_TRUE(closeFile(handle));
        if (!c.afterCheck) c.change(folder, other);
        EXPECT_EQ(replacesFile(target.c_str(), path("PIC.FLI").c_str()), c.replaces);
        EXPECT_EQ(failure(), c.replaces ? "would replace the picture" : "");
        if (c.replaces) continue;
        ASSERT_TRUE(createTemporary(target.c_str(), handle));
        ASSERT_TRUE(writeFile(handle, newBytes.data(), static_cast<uint16_t>(newBytes.size())));
        if (c.afterCheck) c.change(folder, other);
        const bool saved = commitFile(handle, target.c_str());
        if (c.afterCheck) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(failure(), "would replace the picture");
            EXPECT_EQ(read(target), picture) << "the picture's bytes are kept";
            EXPECT_EQ(entries(), std::set<std::string>{"PIC.bmp"}) << "no temporary file left";
        } else {
            EXPECT_TRUE(saved);
            EXPECT_EQ(read(target), newBytes);
            EXPECT_EQ(read(path("PIC.FLI")), other);
            EXPECT_EQ(read(path("shown.fli")), picture);
        }
    }
}

// A snapshot goes into the folder the picture was read from, also when that
// folder has been moved and a link put at its old name since the read; a
// name in another folder (a converter's output) is found by its name.
TEST_F(PosixFiles, TheSnapshotGoesWhereThePictureWasRead) {
    ASSERT_EQ(mkdir(path("pics").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    put(path("pics/PIC.FLI"), oldBytes);
    uint16_t handle;
    ASSERT_TRUE(openRead(path("pics/PIC.FLI").c_str(), handle));
    ASSERT_TRUE(closeFile(handle));
    ASSERT_EQ(rename(path("pics").c_str(), path("pics.old").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", path("pics").c_str()), 0);
    put(path("elsewhere/PIC.bmp"), oldBytes);
    ASSERT_EQ(rename(path("pics.old/PIC.FLI").c_str(), path("pics.old/PIC.bmp").c_str()), 0);
    // The picture, renamed in its moved folder, is found there through the held folder.
    EXPECT_TRUE(replacesFile(path("pics/PIC.bmp").c_str(), path("pics/PIC.FLI").c_str()));
    EXPECT_EQ(failure(), "would replace the picture");
    ASSERT_EQ(rename(path("pics.old/PIC.bmp").c_str(), path("pics.old/PIC.FLI").c_str()), 0);
    EXPECT_FALSE(replacesFile(path("pics/PIC.bmp").c_str(), path("pics/PIC.FLI").c_str()));
    ASSERT_TRUE(save(path("pics/PIC.bmp")));
    EXPECT_EQ(read(path("pics.old/PIC.bmp")), newBytes);
    EXPECT_EQ(read(path("elsewhere/PIC.bmp")), oldBytes) << "nothing written where the link leads";
    EXPECT_EQ(list(path("elsewhere")), std::set<std::string>{"PIC.bmp"});
    EXPECT_EQ(list(path("pics.old")), (std::set<std::string>{"PIC.FLI", "PIC.bmp"}));
    ASSERT_TRUE(save(path("out/PIC.png")));
    EXPECT_EQ(read(path("out/PIC.png")), newBytes);
}

// Each read replaces what is remembered of the one before: in a batch, each
// output is checked against its own picture and goes beside it.
TEST_F(PosixFiles, EachReadSetsThePictureOfItsOwnOutput) {
    ASSERT_EQ(mkdir(path("one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("two").c_str(), 0755), 0);
    put(path("one/A.FLI"), oldBytes);
    put(path("two/B.FLI"), oldBytes);
    uint16_t handle;
    for (const char* name : {"one/A.FLI", "two/B.FLI"}) {
        ASSERT_TRUE(openRead(path(name).c_str(), handle));
        ASSERT_TRUE(closeFile(handle));
    }
    ASSERT_EQ(rename(path("two/B.FLI").c_str(), path("two/B.bmp").c_str()), 0);
    EXPECT_TRUE(replacesFile(path("two/B.bmp").c_str(), path("two/B.FLI").c_str()));
    EXPECT_FALSE(save(path("two/B.bmp")));
    EXPECT_EQ(failure(), "would replace the picture");
    EXPECT_EQ(read(path("two/B.bmp")), oldBytes);
    ASSERT_EQ(rename(path("one").c_str(), path("one.old").c_str()), 0);
    ASSERT_EQ(mkdir(path("one").c_str(), 0755), 0);
    ASSERT_TRUE(save(path("one/A.bmp"))) << "the first picture's folder is no longer held";
    EXPECT_EQ(read(path("one/A.bmp")), newBytes);
    EXPECT_EQ(list(path("one.old")), std::set<std::string>{"A.FLI"});
}

}  // namespace
