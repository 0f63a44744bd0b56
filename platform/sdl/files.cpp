// Console output and files over POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop.h"
#include "platform/platform.h"

int LastFileError = 0;

namespace {

constexpr int StandardOutput = 1;
constexpr int StandardError = 2;
constexpr char TextEnd = '$';

// Remembers why a file operation failed, for the notice of a failed snapshot.
bool failed() {
    LastFileError = errno;
    return false;
}

// A created file collects its bytes here and goes to the system in one write
// when it is closed (or when the buffer is full): a snapshot is one system call
// instead of 201. Only one created file is open at a time.
constexpr int NoFile = -1;
int BufferedFile = NoFile;
uint8_t WriteBuffer[65536];
static_assert(sizeof WriteBuffer > UINT16_MAX, "any one write fits the buffer");
size_t Buffered = 0;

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

bool flushBuffer() {
    const bool stored = writeOut(BufferedFile, WriteBuffer, Buffered);
    Buffered = 0;
    return stored;
}

}  // namespace

void writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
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
    keepConsoleText(line, length);
}

void printText(const char* text) {
    const char* end = text;
    while (*end != TextEnd) ++end;
    writeAll(StandardOutput, text, static_cast<size_t>(end - text));
    keepConsoleText(text, static_cast<size_t>(end - text));
}

bool openRead(const char* name, FileHandle& handle) {
    // Opened without waiting, so that a FIFO without a writer cannot hold the
    // program up; reads then block normally again.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed();
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        failed();
        close(fd);
        return false;
    }
    handle = static_cast<FileHandle>(fd);
    return true;
}

bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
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

bool closeFile(FileHandle handle) {
    bool stored = true;
    if (handle == BufferedFile) {
        stored = flushBuffer();
        BufferedFile = NoFile;
    }
    const bool closed = close(handle) == 0 || failed();
    return stored && closed;
}

bool createFile(const char* name, FileHandle& handle) {
    const int fd = open(name, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return failed();
    handle = static_cast<FileHandle>(fd);
    BufferedFile = fd;
    Buffered = 0;
    return true;
}

bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    if (handle != BufferedFile) return writeOut(handle, bytes, count);
    if (Buffered + count > sizeof WriteBuffer && !flushBuffer()) return false;
    std::memcpy(WriteBuffer + Buffered, bytes, count);
    Buffered += count;
    return true;
}

bool replaceFile(const char* from, const char* to) { return rename(from, to) == 0 || failed(); }

void removeFile(const char* name) { unlink(name); }
