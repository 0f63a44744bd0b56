#include "decode/picture.h"

#include "decode/packed.h"

#include "platform/platform.h"

namespace {

// A first byte with which no recognised load address begins.
constexpr uint8_t NoLoadAddress = 0x0B;

}  // namespace

void startPicture(uint8_t (&picture)[PictureBufferSize]) {
    picture[0] = NoLoadAddress;
    __builtin_memset(picture + 1, 0, PictureBufferSize - 1);
}

LoadResult loadPicture(const char* name, uint8_t (&picture)[PictureBufferSize]) {
    FileHandle handle;
    if (!openRead(name, handle)) return LoadResult::NotOpened;
    startPicture(picture);
    const bool read = readFile(handle, picture, PictureBufferSize);
    closeFile(handle);
    if (!read) return LoadResult::NotRead;
    unpackPicture(picture);
    return LoadResult::Loaded;
}
