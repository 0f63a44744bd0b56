// Console output and the platform's file services, over POSIX.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "desktop.h"
#include "platform/platform.h"
#include "posix_files.h"

namespace {

constexpr int StandardOutput = 1;
constexpr int StandardError = 2;
constexpr char TextEnd = '$';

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
}

void printText(const char* text) {
    const char* end = text;
    while (*end != TextEnd) ++end;
    writeAll(StandardOutput, text, static_cast<size_t>(end - text));
}

bool openRead(const char* name, FileHandle& handle) { return posix_files::openRead(name, handle); }
bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) { return posix_files::readFile(handle, buffer, count); }
bool closeFile(FileHandle handle) { return posix_files::closeFile(handle); }
bool replacesFile(const char* name, const char* existing) { return posix_files::replacesFile(name, existing); }
bool createTemporary(const char* name, FileHandle& handle) { return posix_files::createTemporary(name, handle); }
bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    return posix_files::writeFile(handle, bytes, count);
}
bool commitFile(FileHandle handle, const char* name) { return posix_files::commitFile(handle, name); }
void discardFile(FileHandle handle) { posix_files::discardFile(handle); }
