#include "decode/picture.h"

#include "app/command_line.h"
#include "app/flow.h"
#include "app/messages.h"
#include "platform/platform.h"

// Zero until loaded; loadPicture sets byte 0 to 0x0B before every read.
uint8_t PictureBuffer[PictureBufferSize];
uint8_t PictureLayout = UnknownLayout;
uint16_t LayoutShift = 0;

void loadPicture() {
    FileHandle handle;
    if (!openRead(PictureName, handle)) {
        printMessage(2);
        quit();
    }
    // A short file leaves the defined start state behind it: 0x0B, then zeros.
    PictureBuffer[0] = 0x0B;
    for (uint16_t i = 1; i < PictureBufferSize; ++i) PictureBuffer[i] = 0;
    const bool read = readFile(handle, PictureBuffer, PictureBufferSize);
    closeFile(handle);
    if (!read) {
        printMessage(2);
        quit();
    }
}

void detectLayout() {
    const uint8_t low = PictureBuffer[0];
    const uint8_t high = PictureBuffer[1];
    if (low == 0xF0 && high == 0x3F) {
        PictureLayout = Layout3FF0;
        LayoutShift = 0;
    } else if (low == 0x00 && high == 0x3C) {
        PictureLayout = Layout3C00;
        LayoutShift = 0;
    } else if (low == 0x00 && high == 0x3B) {
        PictureLayout = Layout3B00;
        LayoutShift = 256;
    } else {
        PictureLayout = UnknownLayout;
    }
}
