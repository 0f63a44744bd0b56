#include "decode/picture.h"

#include "platform/platform.h"

namespace {

// A first byte with which no recognised load address begins.
constexpr uint8_t NoLoadAddress = 0x0B;

}  // namespace

LoadResult loadPicture(const char* name, uint8_t (&picture)[PictureBufferSize]) {
    FileHandle handle;
    if (!openRead(name, handle)) return LoadResult::NotOpened;
    picture[0] = NoLoadAddress;
    for (uint16_t i = 1; i < PictureBufferSize; ++i) picture[i] = 0;
    const bool read = readFile(handle, picture, PictureBufferSize);
    closeFile(handle);
    return read ? LoadResult::Loaded : LoadResult::NotRead;
}
