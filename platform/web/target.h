// Compile-time facts of the web platform (the page, built with Emscripten).
#pragma once

#include <cstdint>

// Longest command tail and file name the page hands over: the desktop's, so
// that the same line gives the same outcome in both.
constexpr uint16_t MaxTailLength = 8192;
constexpr uint16_t MaxNameLength = 4095;

// The 320 x 200 screen the canvas shows, one colour index per pixel.
extern uint8_t ScreenMemory[64000];

// Eight consecutive screen pixels, byte i at offset + i (WebAssembly has
// 64-bit integers and is little-endian).
using ScreenWord = uint64_t;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte i of a word is its i-th lowest byte");

// Stores the non-zero bytes of `pixels` at offset .. offset + 7 (below 64000);
// the pixels of zero bytes keep what they hold. A word without zero bytes,
// the common case inside a picture, is one store.
inline void writeScreenWord(uint16_t offset, ScreenWord pixels) {
    constexpr ScreenWord ones = 0x0101010101010101u;
    constexpr ScreenWord highs = 0x8080808080808080u;
    const bool hasZeroByte = ((pixels - ones) & ~pixels & highs) != 0;
    if (!hasZeroByte) {
        __builtin_memcpy(ScreenMemory + offset, &pixels, sizeof(pixels));
        return;
    }
    for (uint8_t i = 0; i < sizeof(ScreenWord); ++i) {
        const uint8_t index = static_cast<uint8_t>(pixels >> (8 * i));
        if (index != 0) ScreenMemory[offset + i] = index;
    }
}
