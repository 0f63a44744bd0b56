#include "convert/headless.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "convert/report.h"
#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace headless {

const QuitSignal QuitSignals[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"},
};
const uint8_t QuitSignalCount = sizeof QuitSignals / sizeof QuitSignals[0];

}  // namespace headless

namespace {

using headless::StandardOutput;

// A status of a run ended by a signal: 128 + the signal's number, as a
// shell shows a process ended by it.
constexpr int SignalStatusBase = 128;

// The handle of standard output as an output: no descriptor's number, so
// that it is told from a file's handle even when descriptor 1 was closed
// and reused.
constexpr FileHandle StandardOutputHandle = 0xFFFF;


int OpenError = 0;
dev_t ExpectedDevice = 0;
ino_t ExpectedInode = 0;
const char* Reason = nullptr;
int64_t LastRead = -1;
pid_t Parent = 0;

volatile std::sig_atomic_t Quit = 0;
// The descriptor of the picture being read, or -1: the one a quit signal
// empties.
volatile std::sig_atomic_t ReadingFrom = -1;

// Ends a run: a read under way reads as empty from now on (/dev/null in its
// descriptor's place), and every later write fails.
void onQuit(int signal) {
    const int savedError = errno;
    if (Quit == 0) Quit = signal;
    const int fd = ReadingFrom;
    if (fd >= 0) {
        const int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (empty >= 0) {
            dup2(empty, fd);
            close(empty);
        }
    }
    errno = savedError;
}

bool parentGone() { return Parent != 0 && getppid() != Parent; }

bool quitting() { return Quit != 0 || parentGone(); }

bool failBecause(const char* reason) {
    Reason = reason;
    return false;
}

// Writes to standard output: a write that waits (a full pipe nobody reads)
// gives way to a quit signal.
bool writeStandardOutput(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, count);
        if (written < 0 && errno == EINTR && Quit == 0) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return failBecause(std::strerror(errno));
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool isStandardOutput(const char* name) { return std::strcmp(name, StandardOutput) == 0; }

constexpr char NotRegular[] = "not a regular file";
constexpr char Stopped[] = "stopped";
constexpr char Changed[] = "changed while its folder was walked";

}  // namespace

// The converter's file services: the POSIX file layer, with standard output
// as an output, the error of a failed open and the length read kept, and
// quit signals ending reads and writes. The screen, the colour registers and
// the silent rest come from the null platform (platform/null/).

bool openRead(const char* name, FileHandle& handle) {
    if (!posix_files::openRead(name, handle)) {
        OpenError = errno;
        return false;
    }
    if (ExpectedInode == 0) return true;
    // The file opened, whatever path led to it, must be the one the walk found.
    struct stat file;
    if (fstat(handle, &file) == 0 && file.st_dev == ExpectedDevice && file.st_ino == ExpectedInode) return true;
    posix_files::closeFile(handle);
    OpenError = ESTALE;
    return failBecause(Changed);
}
bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
    // Set before the quit check: a signal from here on empties the file.
    ReadingFrom = handle;
    const bool read = Quit == 0 && posix_files::readFile(handle, buffer, count);
    ReadingFrom = -1;
    if (Quit != 0) return failBecause(Stopped);
    // Read from its start, a regular file's position is the count read.
    struct stat file;
    const bool regular = fstat(handle, &file) == 0 && S_ISREG(file.st_mode);
    LastRead = regular ? lseek(handle, 0, SEEK_CUR) : -1;
    return read;
}
bool closeFile(FileHandle handle) { return posix_files::closeFile(handle); }
bool replacesFile(const char* name, const char* existing) {
    return !isStandardOutput(name) && posix_files::replacesFile(name, existing);
}
bool createTemporary(const char* name, FileHandle& handle) {
    if (quitting()) return failBecause(Stopped);
    if (isStandardOutput(name)) {
        handle = StandardOutputHandle;
        return true;
    }
    // A link at the name is replaced itself, unless it leads to
    // something that is not a regular file (a device, a descriptor of
    // /proc): such a name is no place for an output.
    struct stat at, target;
    if (lstat(name, &at) == 0 && S_ISLNK(at.st_mode) && stat(name, &target) == 0 && !S_ISREG(target.st_mode)) {
        return failBecause(NotRegular);
    }
    return posix_files::createTemporary(name, handle);
}
bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    if (Quit != 0) return failBecause(Stopped);
    if (handle == StandardOutputHandle) return writeStandardOutput(bytes, count);
    return posix_files::writeFile(handle, bytes, count);
}
bool commitFile(FileHandle handle, const char* name) {
    if (handle == StandardOutputHandle) return Quit == 0 || failBecause(Stopped);
    if (quitting()) {
        posix_files::discardFile(handle);
        return failBecause(Stopped);
    }
    return posix_files::commitFile(handle, name);
}
void discardFile(FileHandle handle) {
    if (handle != StandardOutputHandle) posix_files::discardFile(handle);
}

namespace headless {

void installQuitHandlers() {
    struct sigaction action {};
    action.sa_handler = onQuit;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read or write that waits ends with EINTR.
    action.sa_flags = 0;
    for (uint8_t i = 0; i < QuitSignalCount; ++i) sigaction(QuitSignals[i].number, &action, nullptr);
}

int quitSignal() { return Quit; }

int stop(int signal) {
    const char* name = "a signal";
    for (uint8_t i = 0; i < QuitSignalCount; ++i) {
        if (QuitSignals[i].number == signal) name = QuitSignals[i].name;
    }
    reportLine(std::string("stopped by ") + name);
    return SignalStatusBase + signal;
}

void becomeWorker(pid_t parent) {
    Parent = parent;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the line above.
    if (getppid() != parent) onQuit(SIGTERM);
}

const char* takeFailure() {
    const char* own = Reason;
    Reason = nullptr;
    const char* files = posix_files::takeFailure();
    return own != nullptr ? own : files;
}

void expectFile(uint64_t place, uint64_t number) {
    ExpectedDevice = static_cast<dev_t>(place);
    ExpectedInode = static_cast<ino_t>(number);
}

int takeOpenError() {
    const int error = OpenError;
    OpenError = 0;
    return error;
}

int64_t takeReadLength() {
    const int64_t read = LastRead;
    LastRead = -1;
    return read;
}

namespace {
bool Missing = false;
}  // namespace

bool readSmallFile(const char* name, uint8_t* buffer, size_t room, size_t& length, const char*& reason) {
    Missing = false;
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Missing = errno == ENOENT || errno == ENOTDIR;
        reason = std::strerror(errno);
        return false;
    }
    length = 0;
    while (length <= room) {
        uint8_t extra;
        uint8_t* const into = length < room ? buffer + length : &extra;
        const ssize_t got = read(fd, into, length < room ? room - length : 1);
        if (got < 0 && errno == EINTR && Quit == 0) continue;
        if (got < 0) {
            reason = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    close(fd);
    return true;
}

bool missingFile() { return Missing; }

std::string settingFile(const char* name) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return "";
        folder = std::string(home) + "/.config";
    }
    return folder + "/quillet/" + name;
}

}  // namespace headless
