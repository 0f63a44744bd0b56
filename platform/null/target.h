// Compile-time facts of the null platform: the desktop's limits and a screen
// in memory.
#pragma once

#include <cstdint>

// Longest command tail and file name handed over.
constexpr uint16_t MaxTailLength = 8192;
constexpr uint16_t MaxNameLength = 4095;

// The 320 x 200 screen, one colour index per pixel.
extern uint8_t ScreenMemory[64000];

// Eight consecutive screen pixels, byte i at offset + i.
using ScreenWord = uint64_t;

// Stores the non-zero bytes of `pixels` at offset .. offset + 7 (below 64000).
inline void writeScreenWord(uint16_t offset, ScreenWord pixels) {
    for (uint8_t i = 0; i < sizeof(ScreenWord); ++i) {
        const uint8_t index = static_cast<uint8_t>(pixels >> (8 * i));
        if (index != 0) ScreenMemory[offset + i] = index;
    }
}
