// Compile-time facts of the null platform: the desktop's limits and a screen
// in memory.
#pragma once

#include <cstdint>

// Longest command tail and file name handed over.
constexpr uint16_t MaxTailLength = 8192;
constexpr uint16_t MaxNameLength = 4095;

// The 320 x 200 screen, one colour index per pixel.
extern uint8_t ScreenMemory[64000];

// Sixteen consecutive screen pixels, byte i at offset + i, as on the desktop.
typedef uint8_t ScreenWord __attribute__((vector_size(16)));

// Stores `pixels` at offset .. offset + 15 (below 64000), zeros included.
inline void writeScreenWord(uint16_t offset, ScreenWord pixels) {
    __builtin_memcpy(ScreenMemory + offset, &pixels, sizeof(pixels));
}
