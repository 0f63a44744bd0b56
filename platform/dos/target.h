// Compile-time facts of the MS-DOS platform.
#pragma once

#include <cstdint>

// DOS hands over at most 127 bytes of command tail; every name it can carry fits.
constexpr uint16_t MaxTailLength = 127;
constexpr uint16_t MaxNameLength = 127;

// Stores colour `index` at screen offset `offset` + `displacement` (y * 320 + x,
// below 64000) of the mode-13h screen at A000h:0000. FS holds A000h for the
// whole run (set by the start-up code; the compiler's own code never uses FS),
// so a write is one instruction.
template <uint8_t displacement = 0>
inline void writeScreenAt(uint16_t offset, uint8_t index) {
    asm volatile("movb %1, %%fs:%c2(%0)" : : "r"(static_cast<uint32_t>(offset)), "q"(index), "i"(displacement));
}

inline void writeScreen(uint16_t offset, uint8_t index) { writeScreenAt(offset, index); }

// Four consecutive screen pixels, byte i at offset + i.
using ScreenWord = uint32_t;

// Stores the non-zero bytes of `pixels` one at a time, left to right; the
// pixels of zero bytes keep what they hold.
inline void writeScreenWord(uint16_t offset, ScreenWord pixels) {
    const uint8_t p0 = static_cast<uint8_t>(pixels);
    const uint8_t p1 = static_cast<uint8_t>(pixels >> 8);
    const uint8_t p2 = static_cast<uint8_t>(pixels >> 16);
    const uint8_t p3 = static_cast<uint8_t>(pixels >> 24);
    if (p0 != 0) writeScreenAt<0>(offset, p0);
    if (p1 != 0) writeScreenAt<1>(offset, p1);
    if (p2 != 0) writeScreenAt<2>(offset, p2);
    if (p3 != 0) writeScreenAt<3>(offset, p3);
}
