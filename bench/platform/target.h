// Compile-time facts of the benchmark platform: the desktop's limits and the
// desktop's plain screen write, so the core is timed as the desktop runs it.
#pragma once

#include <cstdint>

// Longest command tail and file name the desktop hands over (PATH_MAX - 1).
constexpr uint16_t MaxTailLength = 8192;
constexpr uint16_t MaxNameLength = 4095;

// The 320 x 200 screen, one colour index per pixel.
extern uint8_t ScreenMemory[64000];

// Stores colour `index` at screen offset `offset` (y * 320 + x, below 64000).
inline void writeScreen(uint16_t offset, uint8_t index) { ScreenMemory[offset] = index; }
