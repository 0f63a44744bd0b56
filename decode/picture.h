// Reading a picture file into the caller's picture buffer.
#pragma once

#include <cstdint>

#include "decode/layout.h"

enum class LoadResult : uint8_t {
    Loaded,     // the buffer holds the file from its first byte
    NotOpened,  // the file does not open
    NotRead,    // the file opened, but the platform reported the read as failed
};

// Sets `picture` to the defined start a read begins on: byte 0 is 0x0B (no
// load address starts so) and the rest 0, so that a short file read into it
// shows black where its data ends.
void startPicture(uint8_t (&picture)[PictureBufferSize]);

// Opens `name` exactly as given and reads up to PictureBufferSize bytes into
// `picture` with one read, then closes the file. Before the read the buffer
// is set to its defined start (startPicture). A packed
// two-frame picture (decode/packed.h) read whole is then unpacked in place.
LoadResult loadPicture(const char* name, uint8_t (&picture)[PictureBufferSize]);
