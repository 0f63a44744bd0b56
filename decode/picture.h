// Picture files: the three C64 layouts, loading a file and recognising it.
#pragma once

#include <cstdint>

// Room for every offset of every layout; longer files are read up to this.
constexpr uint16_t PictureBufferSize = 34999;

// The picture file from its first byte; index = file offset. Once the picture
// is drawn its first 320 bytes serve the snapshot as row buffer. Before the
// read, byte 0 is 0x0B (no load address starts so) and the rest 0.
extern uint8_t PictureBuffer[PictureBufferSize];

// Layout codes, by load address.
constexpr uint8_t Layout3B00 = 0;      // single frame, 256 bytes before the colour table
constexpr uint8_t Layout3C00 = 1;      // single frame
constexpr uint8_t Layout3FF0 = 2;      // two frames sharing one colour table
constexpr uint8_t UnknownLayout = 3;

extern uint8_t PictureLayout;

// Added to every single-frame offset: 256 for layout 0, otherwise 0.
extern uint16_t LayoutShift;

// Reads PictureName into PictureBuffer, or prints message 2 and quits when
// the file does not open or cannot be read.
void loadPicture();

// Sets PictureLayout and LayoutShift from the load address in bytes 0 and 1.
void detectLayout();
