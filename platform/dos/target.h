// Compile-time facts of the MS-DOS platform.
#pragma once

#include <cstdint>

// DOS hands over at most 127 bytes of command tail; every name it can carry fits.
constexpr uint16_t MaxTailLength = 127;
constexpr uint16_t MaxNameLength = 127;

// Stores colour `index` at screen offset `offset` (y * 320 + x, below 64000)
// of the mode-13h screen at A000h:0000. FS holds A000h for the whole run (set
// by the start-up code; the compiler's own code never uses FS), so a write is
// one instruction.
inline void writeScreen(uint16_t offset, uint8_t index) {
    asm volatile("movb %1, %%fs:(%0)" : : "r"(static_cast<uint32_t>(offset)), "q"(index));
}
