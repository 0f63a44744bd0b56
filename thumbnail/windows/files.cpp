// openRead, readFile and closeFile of platform/platform.h over the picture
// held by holdPicture. The provider draws and never writes: the services that
// write are not part of it.
#include "thumbnail/windows/files.h"

#include "platform/platform.h"

namespace {

const uint8_t* Held = nullptr;
uint32_t HeldLength = 0;
uint32_t ReadAt = 0;  // how far the open picture has been read

}  // namespace

void holdPicture(const uint8_t* bytes, uint32_t length) {
    Held = bytes;
    HeldLength = bytes != nullptr ? length : 0;
}

bool openRead(const char*, FileHandle& handle) {
    if (Held == nullptr) return false;
    ReadAt = 0;
    handle = 0;
    return true;
}

bool readFile(FileHandle, uint8_t* buffer, uint16_t count) {
    const uint32_t left = HeldLength - ReadAt;
    const uint32_t taken = count < left ? count : left;
    for (uint32_t i = 0; i < taken; ++i) buffer[i] = Held[ReadAt + i];
    ReadAt += taken;
    return true;
}

bool closeFile(FileHandle) { return true; }
