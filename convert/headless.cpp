#include "convert/headless.h"

#include <cerrno>

#include "platform/null/null_platform.h"
#include "platform/sdl/posix_files.h"

namespace {

int OpenError = 0;

class Headless : public null::Machine {
public:
    bool openRead(const char* name, FileHandle& handle) override {
        if (posix_files::openRead(name, handle)) return true;
        OpenError = errno;
        return false;
    }
    bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) override {
        return posix_files::readFile(handle, buffer, count);
    }
    bool closeFile(FileHandle handle) override { return posix_files::closeFile(handle); }
    bool replacesFile(const char* name, const char* existing) override {
        return posix_files::replacesFile(name, existing);
    }
    bool createTemporary(const char* name, FileHandle& handle) override {
        return posix_files::createTemporary(name, handle);
    }
    bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) override {
        return posix_files::writeFile(handle, bytes, count);
    }
    bool commitFile(FileHandle handle, const char* name) override { return posix_files::commitFile(handle, name); }
    void discardFile(FileHandle handle) override { posix_files::discardFile(handle); }
};

Headless Machine;

}  // namespace

namespace headless {

void install() { null::install(Machine); }

const char* takeFailure() { return posix_files::takeFailure(); }

int takeOpenError() {
    const int error = OpenError;
    OpenError = 0;
    return error;
}

}  // namespace headless
