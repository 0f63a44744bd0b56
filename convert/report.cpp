#include "convert/report.h"

#include <unistd.h>

#include <cerrno>

void writeError(const std::string& text) {
    const char* bytes = text.data();
    size_t count = text.size();
    while (count > 0) {
        const ssize_t written = write(STDERR_FILENO, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

void reportFailure(const char* picture, const std::string& why) {
    writeError(std::string("quillet-convert: ") + picture + ": " + why + "\n");
}
