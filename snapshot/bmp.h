// The snapshot as an uncompressed 8-bit BMP file: 320 x 200, 256 colours.
#pragma once

#include <cstdint>

#include "snapshot/image.h"

// One little-endian field of the BMP headers.
struct BmpField {
    uint8_t size;  // 2 or 4 bytes
    uint32_t value;
};

// The 14-byte file header and the 40-byte information header, in file order.
constexpr uint8_t BmpHeaderFields = 16;
extern const BmpField BmpHeader[BmpHeaderFields];

constexpr uint16_t BmpHeaderBytes = 54;
constexpr uint16_t BmpColourTableBytes = 1024;  // 256 entries of blue, green, red, 0
constexpr uint16_t BmpPixelOffset = BmpHeaderBytes + BmpColourTableBytes;  // 1078
constexpr uint32_t BmpFileBytes = 65078;

// Writes `image` as a BMP file: one write of the headers and the colour
// table (1078 bytes), then the 200 rows bottom row first, one write each, so
// 201 writes. The rows pass through the start of the work buffer, which must
// hold BmpPixelOffset bytes: after a snapshot its first 320 bytes hold screen
// row 0. False as soon as a write fails.
bool encodeBmp(const SnapshotImage& image, ByteSink sink);

extern const SnapshotFormat BmpFormat;
