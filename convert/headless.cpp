#include "convert/headless.h"

#include "platform/null/null_platform.h"
#include "platform/sdl/posix_files.h"

namespace {

class Headless : public null::Machine {
public:
    bool openRead(const char* name, FileHandle& handle) override { return posix_files::openRead(name, handle); }
    bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) override {
        return posix_files::readFile(handle, buffer, count);
    }
    bool closeFile(FileHandle handle) override { return posix_files::closeFile(handle); }
    bool createFile(const char* name, FileHandle& handle) override { return posix_files::createFile(name, handle); }
    bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) override {
        return posix_files::writeFile(handle, bytes, count);
    }
    bool replaceFile(const char* from, const char* to) override { return posix_files::replaceFile(from, to); }
    void removeFile(const char* name) override { posix_files::removeFile(name); }
};

Headless Machine;

}  // namespace

namespace headless {

void install() { null::install(Machine); }

int takeLastError() { return posix_files::takeLastError(); }

}  // namespace headless
