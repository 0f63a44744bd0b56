// Compile-time facts of the programs that run over POSIX with the screen in
// memory: the POSIX name limits and the screen word of sixteen pixels.
#pragma once

#include <cstdint>

// Longest command tail and file name handed over (PATH_MAX - 1).
constexpr uint16_t MaxTailLength = 8192;
constexpr uint16_t MaxNameLength = 4095;

// The screen in memory and its sixteen-pixel word.
#include "platform/shared/memory_screen.h"
