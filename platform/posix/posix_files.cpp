#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/shared/file_failure.h"

namespace posix_files {

namespace {

using file_failure::NotRegular;
using file_failure::ReadOnly;
using file_failure::SameFile;

file_failure::Last<int> LastFailure;

// Remembers why an operation failed, for the notice of a failed snapshot.
bool failed() { return LastFailure.failed(errno); }

bool failedBecause(const char* reason) { return LastFailure.failedBecause(reason); }

// The temporary names this code uses begin with this.
constexpr char TemporaryPrefix[] = ".quillet-";

constexpr mode_t PermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;
constexpr mode_t NewFileMode = 0666;

// A temporary file collects its bytes in a buffer of its own and goes to the
// system in one write at commitFile (or when the buffer is full): a snapshot
// is one system call instead of 201.
constexpr size_t WriteBufferBytes = 65536;
static_assert(WriteBufferBytes > UINT16_MAX, "any one write fits the buffer");

struct Temporary {
    int folder;         // the folder it goes into: where it is renamed, what is flushed after
    std::string named;  // its name in the folder; empty while it has none (O_TMPFILE)
    std::vector<uint8_t> bytes;
};

std::map<int, Temporary> Temporaries;

TemporaryNamed NameWatcher = nullptr;

void tellNamed(const std::string& name) {
    if (NameWatcher != nullptr) NameWatcher(name.c_str());
}

// The buffer of the last temporary file, kept for the next one.
std::vector<uint8_t> SpareBuffer;

std::vector<uint8_t> takeBuffer() {
    std::vector<uint8_t> bytes = std::move(SpareBuffer);
    SpareBuffer = {};
    bytes.clear();
    bytes.reserve(WriteBufferBytes);
    return bytes;
}

bool writeOut(int fd, const uint8_t* bytes, size_t count) {
    size_t stored = 0;
    while (stored < count) {
        const ssize_t written = write(fd, bytes + stored, count - stored);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return failed();
        if (written == 0) {
            errno = ENOSPC;
            return failed();
        }
        stored += static_cast<size_t>(written);
    }
    return true;
}

bool flush(int fd, Temporary& file) {
    const bool stored = writeOut(fd, file.bytes.data(), file.bytes.size());
    file.bytes.clear();
    return stored;
}

int syncFile(int fd) {
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The folder part of `name` ("." when it has none) and its last part.
void split(const char* name, std::string& folder, std::string& last) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        folder = ".";
        last = name;
        return;
    }
    folder.assign(name, slash == name ? 1 : static_cast<size_t>(slash - name));
    last = slash + 1;
}

// A short name that no other process is likely to pick at the same moment;
// creating or linking under it still fails on an existing file, and the
// caller then asks for another.
std::string uniqueName() {
    static uint64_t state = 0;
    if (state == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        state = (static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(now.tv_sec) ^
                 static_cast<uint64_t>(getpid()) << 32) | 1;
    }
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = TemporaryPrefix;
    uint64_t bits = state;
    for (int i = 0; i < 8; ++i, bits /= 36) name += letters[bits % 36];
    return name;
}

constexpr int NameAttempts = 100;

// How an unnamed file is given a name: by its descriptor alone, which needs
// the right to reach files by descriptor (CAP_DAC_READ_SEARCH), or through
// /proc/self/fd, which needs /proc. The first that works is kept.
enum class LinkWay : uint8_t { Untried, Descriptor, Proc };
LinkWay Linking = LinkWay::Untried;

int linkUnder(int fd, int folder, const char* name) {
    if (Linking != LinkWay::Proc) {
        const int result = linkat(fd, "", folder, name, AT_EMPTY_PATH);
        // Without the right the kernel answers ENOENT, as for no file.
        if (result == 0 || errno != ENOENT || Linking == LinkWay::Descriptor) {
            if (result == 0) Linking = LinkWay::Descriptor;
            return result;
        }
        Linking = LinkWay::Proc;
    }
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW);
}

// Gives the unnamed file `fd` a name of its own in its folder.
bool linkIn(int fd, Temporary& file) {
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        std::string name = uniqueName();
        if (linkUnder(fd, file.folder, name.c_str()) == 0) {
            tellNamed(name);
            file.named = std::move(name);
            return true;
        }
        if (errno != EEXIST) return failed();
    }
    return failed();
}

// Without /proc an unnamed file could not be linked in: the file is then
// named from the start.
bool canLinkUnnamed() {
    static const bool usable = access("/proc/self/fd", X_OK) == 0;
    return usable;
}

int createNamed(int folder, std::string& named) {
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        std::string name = uniqueName();
        const int fd = openat(folder, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, NewFileMode);
        if (fd >= 0) {
            tellNamed(name);
            named = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// The permission bits a file created now gets: NewFileMode less the umask
// (read once; the program never changes it).
mode_t newFileBits() {
    static const mode_t bits = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return NewFileMode & ~mask & PermissionBits;
    }();
    return bits;
}

// The file the last openRead opened: which file it is and the folder it was
// found in, held open from before the file was opened, so that later names
// that led there (moved since, or replaced by a link) cannot mislead a save
// beside it.
struct ReadFile {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;        // as given to openRead
    std::string folderName;  // its folder part, as split() gives it
    int folder = -1;         // that folder (O_PATH); -1 while none is held
};

ReadFile Read;

void forgetRead() {
    if (Read.folder >= 0) close(Read.folder);
    Read = ReadFile{};
}

bool isReadFile(const struct stat& status) {
    return Read.known && status.st_dev == Read.device && status.st_ino == Read.inode;
}

// True when `name`'s folder is the one the file last read was found in (the
// same folder part, as typed): names there are then reached through the held
// folder.
bool inReadFolder(const std::string& folderName) { return Read.folder >= 0 && folderName == Read.folderName; }

// What stands at `name` itself (a link is not followed), looked up in the
// folder the file last read was found in when `name` is in it.
int statName(const char* name, struct stat& status) {
    std::string folderName, last;
    split(name, folderName, last);
    if (!last.empty() && inReadFolder(folderName)) return fstatat(Read.folder, last.c_str(), &status, AT_SYMLINK_NOFOLLOW);
    return fstatat(AT_FDCWD, name, &status, AT_SYMLINK_NOFOLLOW);
}

// What may stand at the name a temporary file replaces: nothing, a regular
// file with a write permission bit (whose permission bits the new file
// takes), or a link, which is replaced itself.
bool mayReplace(int fd, int folder, const std::string& last) {
    struct stat old;
    if (fstatat(folder, last.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || failed();
    // The file that was read, whatever its name is now.
    if (isReadFile(old)) return failedBecause(SameFile);
    if (S_ISLNK(old.st_mode)) return true;
    if (S_ISDIR(old.st_mode)) {
        errno = EISDIR;
        return failed();
    }
    if (!S_ISREG(old.st_mode)) return failedBecause(NotRegular);
    // Without any write permission bit the file is read-only, as DOS's
    // attribute makes it, whoever runs the program.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return failedBecause(ReadOnly);
    const mode_t bits = old.st_mode & PermissionBits;
    return bits == newFileBits() || fchmod(fd, bits) == 0 || failed();
}

// A folder flush that the file system does not offer (some network and FUSE
// file systems), or that a folder opened as a path only cannot take (EBADF),
// leaves the rename as it is: not a failure.
bool flushRefused(int error) { return error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP || error == EBADF; }

void release(int fd, Temporary& file) {
    close(fd);
    close(file.folder);
    SpareBuffer = std::move(file.bytes);
}

}  // namespace

void watchTemporaryNames(TemporaryNamed watcher) { NameWatcher = watcher; }

const char* takeFailure() {
    const file_failure::Last<int> last = LastFailure;
    LastFailure.forget();
    return last.reason != nullptr ? last.reason : last.error != 0 ? std::strerror(last.error) : nullptr;
}

bool openRead(const char* name, uint16_t& handle) {
    forgetRead();
    std::string folderName, last;
    split(name, folderName, last);
    // The folder first, then the file in it: the folder held is the one the
    // file was found in. A name that ends in '/' names no file in a folder.
    int folder = -1;
    if (!last.empty()) {
        folder = open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return failed();
    }
    // Opened without waiting, so that a FIFO without a writer cannot hold the
    // program up; reads then block normally again.
    constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    const int fd = folder >= 0 ? openat(folder, last.c_str(), ReadFlags) : open(name, ReadFlags);
    struct stat status;
    // O_NONBLOCK is the only status flag it was opened with.
    if (fd < 0 || fcntl(fd, F_SETFL, 0) < 0 || fstat(fd, &status) != 0) {
        failed();
        if (fd >= 0) close(fd);
        if (folder >= 0) close(folder);
        return false;
    }
    Read.known = true;
    Read.device = status.st_dev;
    Read.inode = status.st_ino;
    Read.name = name;
    Read.folderName = std::move(folderName);
    Read.folder = folder;
    handle = static_cast<uint16_t>(fd);
    return true;
}

bool readFile(uint16_t handle, uint8_t* buffer, uint16_t count) {
    size_t stored = 0;
    while (stored < count) {
        const ssize_t got = read(handle, buffer + stored, count - stored);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed();
        if (got == 0) break;
        stored += static_cast<size_t>(got);
    }
    return true;
}

bool closeFile(uint16_t handle) { return close(handle) == 0 || failed(); }

bool replacesFile(const char* name, const char* existing) {
    if (std::strcmp(name, existing) == 0) return !failedBecause(SameFile);
    // A link at `name` is replaced itself; `existing` is the file that was
    // read under that name, or else what opening it reaches now.
    struct stat target, source;
    if (statName(name, target) != 0) return false;
    if (Read.known && Read.name == existing) return isReadFile(target) && !failedBecause(SameFile);
    if (stat(existing, &source) != 0) return false;
    if (target.st_dev != source.st_dev || target.st_ino != source.st_ino) return false;
    return !failedBecause(SameFile);
}

bool createTemporary(const char* name, uint16_t& handle) {
    std::string folderName, last;
    split(name, folderName, last);
    if (last.empty()) {
        errno = EISDIR;
        return failed();
    }
    // Beside the file last read: in the folder it was found in. A folder the
    // user may write into but not read (a drop box, mode 733) is held as a
    // path: files are made and renamed in it all the same, and it is not
    // flushed.
    const bool beside = inReadFolder(folderName);
    int folder = beside ? openat(Read.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                        : open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == EACCES) {
        folder = beside ? openat(Read.folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                        : open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0) return failed();
    Temporary file{folder, {}, {}};
    int fd = -1;
    if (canLinkUnnamed()) {
        fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, NewFileMode);
        // Older kernels and some file systems have no unnamed files.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            failed();
            close(folder);
            return false;
        }
    }
    if (fd < 0) fd = createNamed(folder, file.named);
    if (fd < 0) {
        failed();
        close(folder);
        return false;
    }
    file.bytes = takeBuffer();
    Temporaries[fd] = std::move(file);
    handle = static_cast<uint16_t>(fd);
    return true;
}

bool writeFile(uint16_t handle, const uint8_t* bytes, uint16_t count) {
    const auto found = Temporaries.find(handle);
    if (found == Temporaries.end()) return writeOut(handle, bytes, count);
    Temporary& file = found->second;
    if (file.bytes.size() + count > WriteBufferBytes && !flush(handle, file)) return false;
    file.bytes.insert(file.bytes.end(), bytes, bytes + count);
    return true;
}

bool commitFile(uint16_t handle, const char* name) {
    const auto found = Temporaries.find(handle);
    if (found == Temporaries.end()) {
        errno = EBADF;
        return failed();
    }
    Temporary file = std::move(found->second);
    Temporaries.erase(found);
    const int fd = handle;
    std::string folderName, last;
    split(name, folderName, last);

    bool stored = flush(fd, file) && mayReplace(fd, file.folder, last);
    stored = stored && (syncFile(fd) == 0 || failed());
    stored = stored && (!file.named.empty() || linkIn(fd, file));
    stored = stored && (renameat(file.folder, file.named.c_str(), file.folder, last.c_str()) == 0 || failed());
    if (!stored) {
        if (!file.named.empty()) unlinkat(file.folder, file.named.c_str(), 0);
        release(fd, file);
        return false;
    }
    // The rename itself is made durable with the folder.
    const bool durable = syncFile(file.folder) == 0 || flushRefused(errno) || failed();
    release(fd, file);
    return durable;
}

void discardFile(uint16_t handle) {
    const auto found = Temporaries.find(handle);
    if (found == Temporaries.end()) return;
    Temporary file = std::move(found->second);
    Temporaries.erase(found);
    if (!file.named.empty()) unlinkat(file.folder, file.named.c_str(), 0);
    release(handle, file);
}

}  // namespace posix_files
