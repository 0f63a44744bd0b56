// The C64 colour of one multicolour pixel of one frame of the loaded picture.
// Columns x from 160 up lie outside the picture: every byte there reads as 0.
#pragma once

#include <cstdint>

#include "decode/picture.h"

// Where one frame's areas start in PictureBuffer.
struct Frame {
    uint16_t bitmap;   // 8000 bytes: R * 320 + C * 8 + L
    uint16_t screens;  // eight tables of 1024 bytes: L * 1024 + R * 40 + C
    uint16_t colours;  // 1000 bytes: R * 40 + C, low nibble
};

constexpr Frame Frame1 = {8210, 18, 16402};
constexpr Frame Frame2 = {25594, 17402, 16402};

// The frame of layouts 0 and 1, moved by LayoutShift.
inline Frame singleFrame() {
    return Frame{static_cast<uint16_t>(9218 + LayoutShift), static_cast<uint16_t>(1026 + LayoutShift),
                 static_cast<uint16_t>(2 + LayoutShift)};
}

constexpr uint8_t PictureColumns = 160;
constexpr uint8_t PictureLines = 200;

// Offset of the cell (x >> 2, y >> 3) in a 40-wide table: R * 40 + C.
inline uint16_t cellIndex(uint8_t x, uint8_t y) {
    return static_cast<uint16_t>(static_cast<uint16_t>(y >> 3) * 40u + (x >> 2));
}

inline uint8_t bitmapByte(const Frame& frame, uint8_t x, uint8_t y) {
    if (x >= PictureColumns) return 0;
    const uint16_t offset = static_cast<uint16_t>(frame.bitmap + static_cast<uint16_t>(y >> 3) * 320u +
                                                  static_cast<uint16_t>(x >> 2) * 8u + (y & 7));
    return PictureBuffer[offset];
}

inline uint8_t screenByte(const Frame& frame, uint8_t x, uint8_t y) {
    if (x >= PictureColumns) return 0;
    const uint16_t offset =
        static_cast<uint16_t>(frame.screens + static_cast<uint16_t>(y & 7) * 1024u + cellIndex(x, y));
    return PictureBuffer[offset];
}

inline uint8_t colourByte(const Frame& frame, uint8_t x, uint8_t y) {
    if (x >= PictureColumns) return 0;
    return PictureBuffer[static_cast<uint16_t>(frame.colours + cellIndex(x, y))];
}

// Colour of the pixel whose two bits stand in bits 7 and 6 of `b`:
// 00 -> 0, 01 -> screen high nibble, 10 -> screen low nibble, 11 -> colour table.
inline uint8_t pairColour(const Frame& frame, uint8_t b, uint8_t x, uint8_t y) {
    switch (b >> 6) {
        case 1: return static_cast<uint8_t>(screenByte(frame, x, y) >> 4);
        case 2: return static_cast<uint8_t>(screenByte(frame, x, y) & 0x0F);
        case 3: return static_cast<uint8_t>(colourByte(frame, x, y) & 0x0F);
        default: return 0;
    }
}

// Colour of pixel x of line y, taken from its own bitmap byte.
inline uint8_t pixelColour(const Frame& frame, uint8_t x, uint8_t y) {
    const uint8_t b = static_cast<uint8_t>(bitmapByte(frame, x, y) << (2 * (x & 3)));
    return pairColour(frame, b, x, y);
}
