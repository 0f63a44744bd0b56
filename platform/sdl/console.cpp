// Console output, and the notice line's way to standard error, over POSIX.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "desktop.h"
#include "platform/platform.h"
#include "platform/shared/notice.h"

namespace {

constexpr int StandardOutput = 1;
constexpr int StandardError = 2;
constexpr char TextEnd = '$';

constexpr char LineFeed = '\n';

// True while the text last written to standard output, a terminal, did not
// end in a line break: the console texts end without one, for DOS starts its
// prompt on a new line itself and a shell on a Linux terminal does not.
bool TerminalLineOpen = false;

// True when both descriptors are the same terminal.
bool sameTerminal(int one, int other) {
    struct stat first {}, second {};
    return isatty(one) && isatty(other) && fstat(one, &first) == 0 && fstat(other, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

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

void writeNotice(const char* line, size_t length) {
    // On the terminal of the console text, the notice starts a line of its own.
    if (sameTerminal(StandardOutput, StandardError)) endTerminalLine();
    writeAll(StandardError, line, length);
}

void printText(const char* text) {
    const char* end = text;
    while (*end != TextEnd) ++end;
    const size_t count = static_cast<size_t>(end - text);
    writeAll(StandardOutput, text, count);
    keepConsoleText(text, count);
    if (count > 0 && isatty(StandardOutput)) TerminalLineOpen = text[count - 1] != LineFeed;
}

void endTerminalLine() {
    if (!TerminalLineOpen) return;
    TerminalLineOpen = false;
    const char lineFeed = LineFeed;
    writeAll(StandardOutput, &lineFeed, 1);
}
