// Compile-time facts of the desktop platform, also used by the benchmarks and
// the fuzzers so that they run the core as the desktop does.
#pragma once

#include <cstdint>

// Longest command tail and file name the desktop hands over (PATH_MAX - 1).
constexpr uint16_t MaxTailLength = 8192;
constexpr uint16_t MaxNameLength = 4095;

// The 320 x 200 screen the window shows, one colour index per pixel.
extern uint8_t ScreenMemory[64000];

// The renderer writes eight screen pixels at a time; byte i of a word is the
// pixel at offset + i, which is how a little-endian machine stores it.
using ScreenWord = uint64_t;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ScreenWord bytes in screen order");

// Stores the non-zero bytes of `pixels` at offset .. offset + 7 (offset + 7 below
// 64000); a zero byte leaves its pixel as it was.
inline void writeScreenWord(uint16_t offset, ScreenWord pixels) {
    constexpr ScreenWord Low7 = 0x7F7F7F7F7F7F7F7FULL;
    // The top bit of every byte of `pixels` that is not zero.
    const ScreenWord nonZero = (((pixels & Low7) + Low7) | pixels) & ~Low7;
    const ScreenWord keep = ~((nonZero >> 7) * 0xFF);
    ScreenWord old;
    __builtin_memcpy(&old, ScreenMemory + offset, sizeof old);
    const ScreenWord merged = pixels | (old & keep);
    __builtin_memcpy(ScreenMemory + offset, &merged, sizeof merged);
}
