// The platform's file services, over the POSIX file layer, the reason of the
// last failure for a notice, and the end of a read under way when the user
// asks to quit.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "desktop.h"
#include "platform/platform.h"
#include "platform/posix/posix_files.h"
#include "platform/shared/notice.h"

namespace {

// The descriptor of the file being read, or -1: the one a quit request
// empties (abandonRead).
volatile std::sig_atomic_t ReadingFrom = -1;

}  // namespace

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
bool replacesFile(const char* name, const char* existing) { return posix_files::replacesFile(name, existing); }
bool createTemporary(const char* name, FileHandle& handle) { return posix_files::createTemporary(name, handle); }
bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    return posix_files::writeFile(handle, bytes, count);
}
bool commitFile(FileHandle handle, const char* name) { return posix_files::commitFile(handle, name); }
void discardFile(FileHandle handle) { posix_files::discardFile(handle); }
const char* takeFileFailure() { return posix_files::takeFailure(); }
