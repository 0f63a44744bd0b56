// Console output and the platform's file services, over POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "desktop.h"
#include "platform/platform.h"
#include "posix_files.h"

namespace {

constexpr int StandardOutput = 1;
constexpr int StandardError = 2;
constexpr char TextEnd = '$';

// The descriptor of the file being read, or -1: the one a quit request
// empties (abandonRead).
volatile std::sig_atomic_t ReadingFrom = -1;

}  // namespace

void writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        // A write that waits (a stopped terminal, a full pipe) gives way to a
        // quit request.
        if (written < 0 && errno == EINTR && !QuitRequested) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

void reportError(const char* const* parts) {
    static const char prefix[] = "quillet: ";
    char line[8192];
    size_t length = 0;
    auto append = [&](const char* text) {
        for (; *text != 0 && length < sizeof(line) - 1; ++text) line[length++] = *text;
    };
    append(prefix);
    for (; *parts != nullptr; ++parts) append(*parts);
    line[length++] = '\n';
    writeAll(StandardError, line, length);
}

void abandonRead() {
    const int fd = ReadingFrom;
    if (fd < 0) return;
    const int savedError = errno;
    const int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (empty >= 0) {
        dup2(empty, fd);
        close(empty);
    }
    errno = savedError;
}

void printText(const char* text) {
    const char* end = text;
    while (*end != TextEnd) ++end;
    writeAll(StandardOutput, text, static_cast<size_t>(end - text));
}

bool openRead(const char* name, FileHandle& handle) { return posix_files::openRead(name, handle); }
// A read under way when the user asks to quit is given up: the signal
// handler puts /dev/null in the file's place (abandonRead), so that a read
// that waits for a FIFO's writer or a terminal ends at once, also when the
// signal comes just before the read begins. The run then ends as after a
// failed read.
bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
    ReadingFrom = handle;
    const bool read = QuitRequested == 0 && posix_files::readFile(handle, buffer, count);
    ReadingFrom = -1;
    return read && QuitRequested == 0;
}
bool closeFile(FileHandle handle) { return posix_files::closeFile(handle); }
bool createFile(const char* name, FileHandle& handle) { return posix_files::createFile(name, handle); }
bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    return posix_files::writeFile(handle, bytes, count);
}
bool replaceFile(const char* from, const char* to) { return posix_files::replaceFile(from, to); }
void removeFile(const char* name) { posix_files::removeFile(name); }
