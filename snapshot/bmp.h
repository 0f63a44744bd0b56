// The F10 snapshot: the screen as an uncompressed 8-bit BMP file.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// One little-endian field of the BMP headers.
struct BmpField {
    uint8_t size;  // 2 or 4 bytes
    uint32_t value;
};

// The 14-byte file header and the 40-byte information header, in file order.
constexpr uint8_t BmpHeaderFields = 16;
extern const BmpField BmpHeader[BmpHeaderFields];

constexpr uint16_t BmpHeaderBytes = 54;
constexpr uint16_t BmpColourTableBytes = 1024;
constexpr uint16_t BmpPixelOffset = BmpHeaderBytes + BmpColourTableBytes;  // 1078
constexpr uint32_t BmpFileBytes = 65078;

// Room for the picture name, a "." and "bmp" with its terminator.
constexpr uint16_t SnapshotNameSize = MaxNameLength + 5;

// The output name: PictureName up to the first "." of its last path
// component (after the last '/', '\' or ':'), then "bmp"; a last component
// without "." gets ".bmp".
extern char SnapshotName[SnapshotNameSize];

// Builds `name` from PictureName with `extension` (three bytes) in place of
// the extension, as SnapshotName is built.
void buildSnapshotName(char* name, const char* extension);

// Writes Screen as the snapshot file, tone sounding meanwhile. The file
// appears whole or not at all: it is written under a temporary name in the
// same folder and put in place only when every write and the close succeeded;
// otherwise the temporary file is removed and snapshotFailed() is told.
void saveSnapshot();

// Writes the 200 screen rows, bottom row first, through the row buffer.
// False as soon as one write fails.
bool writePixelRows(FileHandle handle);
