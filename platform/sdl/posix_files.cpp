#include "posix_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace posix_files {

namespace {

int LastError = 0;

// Remembers why an operation failed, for the notice of a failed snapshot.
bool failed() {
    LastError = errno;
    return false;
}

// A created file collects its bytes in a buffer of its own and goes to the
// system in one write when it is closed (or when the buffer is full): a
// snapshot is one system call instead of 201.
constexpr size_t WriteBufferBytes = 65536;
static_assert(WriteBufferBytes > UINT16_MAX, "any one write fits the buffer");

struct WriteBuffer {
    std::vector<uint8_t> bytes;
};

std::map<int, WriteBuffer> CreatedFiles;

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

bool flush(int fd, WriteBuffer& buffer) {
    const bool stored = writeOut(fd, buffer.bytes.data(), buffer.bytes.size());
    buffer.bytes.clear();
    return stored;
}

}  // namespace

int takeLastError() {
    const int error = LastError;
    LastError = 0;
    return error;
}

bool openRead(const char* name, uint16_t& handle) {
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

bool closeFile(uint16_t handle) {
    bool stored = true;
    const auto created = CreatedFiles.find(handle);
    if (created != CreatedFiles.end()) {
        stored = flush(handle, created->second);
        CreatedFiles.erase(created);
    }
    const bool closed = close(handle) == 0 || failed();
    return stored && closed;
}

bool createFile(const char* name, uint16_t& handle) {
    const int fd = open(name, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return failed();
    handle = static_cast<uint16_t>(fd);
    CreatedFiles[fd].bytes.reserve(WriteBufferBytes);
    return true;
}

bool writeFile(uint16_t handle, const uint8_t* bytes, uint16_t count) {
    const auto created = CreatedFiles.find(handle);
    if (created == CreatedFiles.end()) return writeOut(handle, bytes, count);
    WriteBuffer& buffer = created->second;
    if (buffer.bytes.size() + count > WriteBufferBytes && !flush(handle, buffer)) return false;
    buffer.bytes.insert(buffer.bytes.end(), bytes, bytes + count);
    return true;
}

bool replaceFile(const char* from, const char* to) { return rename(from, to) == 0 || failed(); }

void removeFile(const char* name) { unlink(name); }

}  // namespace posix_files
