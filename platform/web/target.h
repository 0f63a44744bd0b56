// Compile-time facts of the web platform (the page, built with Emscripten).
#pragma once

#include <cstdint>

// Longest command tail and file name the page hands over: the desktop's, so
// that the same line gives the same outcome in both.
constexpr uint16_t MaxTailLength = 8192;
constexpr uint16_t MaxNameLength = 4095;

// The 320 x 200 screen the canvas shows, one colour index per pixel.
extern uint8_t ScreenMemory[64000];

// Two consecutive screen pixels, byte i at offset + i (WebAssembly is
// little-endian): the renderer draws a cell at a time, which keeps the module
// small and is far faster than the page needs.
using ScreenWord = uint16_t;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte i of a word is its i-th lowest byte");

// Stores both bytes of `pixels` at offset and offset + 1 (below 64000).
inline void writeScreenWord(uint16_t offset, ScreenWord pixels) {
    __builtin_memcpy(ScreenMemory + offset, &pixels, sizeof(pixels));
}
