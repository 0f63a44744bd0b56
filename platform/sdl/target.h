// Compile-time facts of the desktop platform.
#pragma once

#include <cstdint>

// Longest command tail and file name the desktop hands over (PATH_MAX - 1).
constexpr uint16_t MaxTailLength = 8192;
constexpr uint16_t MaxNameLength = 4095;

// The 320 x 200 screen the window shows, one colour index per pixel.
extern uint8_t ScreenMemory[64000];

// Stores colour `index` at screen offset `offset` (y * 320 + x, below 64000).
inline void writeScreen(uint16_t offset, uint8_t index) { ScreenMemory[offset] = index; }

// Eight consecutive screen pixels, byte i at offset + i.
using ScreenWord = uint64_t;

// Stores the non-zero bytes of `pixels` at offset .. offset + 7 (below 64000);
// the pixels of zero bytes keep what they hold. A word without zero bytes,
// the common case inside a picture, is one store.
inline void writeScreenWord(uint16_t offset, ScreenWord pixels) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr ScreenWord ones = 0x0101010101010101u;
    constexpr ScreenWord highs = 0x8080808080808080u;
    const bool hasZeroByte = ((pixels - ones) & ~pixels & highs) != 0;
    if (!hasZeroByte) {
        __builtin_memcpy(ScreenMemory + offset, &pixels, sizeof(pixels));
        return;
    }
#endif
    for (uint8_t i = 0; i < sizeof(ScreenWord); ++i) {
        const uint8_t index = static_cast<uint8_t>(pixels >> (8 * i));
        if (index != 0) ScreenMemory[offset + i] = index;
    }
}
