// The screen held in memory, with the renderer's sixteen-pixel screen word:
// for the target.h of a port that keeps its screen in memory and whose
// compiler has byte vectors.
#pragma once

#include <cstdint>

// The 320 x 200 screen, one colour index per pixel.
extern uint8_t ScreenMemory[64000];

// Sixteen consecutive screen pixels, byte i at offset + i: a vector of bytes,
// so that the renderer draws sixteen cells side by side (SSE2 on x86-64).
typedef uint8_t ScreenWord __attribute__((vector_size(16)));

// Stores `pixels` at offset .. offset + 15 (below 64000), zeros included.
inline void writeScreenWord(uint16_t offset, ScreenWord pixels) {
    __builtin_memcpy(ScreenMemory + offset, &pixels, sizeof(pixels));
}
