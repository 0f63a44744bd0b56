// The window, of which there is none: the screen and the colour registers
// are the in-memory ones of platform/shared/memory_video.cpp, which call
// these at each mode switch. A port opens its window (or shows its canvas)
// in showGraphicsScreen and closes it in showTextScreen, and shows
// ScreenMemory through ColourRegisters whenever it looks at its keys.
#include "platform/platform.h"
#include "platform/shared/memory_video.h"

// No window to title.
void setViewTitle(const char*) {}

void showGraphicsScreen() {}

void showTextScreen() {}
