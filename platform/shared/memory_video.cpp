#include "platform/shared/memory_video.h"

uint8_t ScreenMemory[ScreenBytes];
RegisterColour ColourRegisters[ColourRegisterCount];
uint16_t RegistersLoadedFromZero = 0;

static_assert(sizeof(ScreenMemory) == ScreenBytes, "one byte per pixel");
static_assert(sizeof(ColourRegisters) == sizeof(DefaultColours), "one value per register");

// A port without text modes of its own reports text mode 3, 80 columns.
uint16_t getVideoMode() { return TextMode80Columns; }

void setVideoMode(uint8_t mode) {
    if (mode != GraphicsMode) {
        showTextScreen();
        return;
    }
    __builtin_memset(ScreenMemory, 0, sizeof ScreenMemory);
    __builtin_memcpy(ColourRegisters, DefaultColours, sizeof ColourRegisters);
    showGraphicsScreen();
}

void setColours(uint8_t start, const uint8_t* triples, uint16_t count) {
    loadColourRegisters(ColourRegisters, start, triples, count);
    if (start == 0) RegistersLoadedFromZero = count;
}

void readScreenRow(uint16_t row, uint8_t* destination) {
    __builtin_memcpy(destination, ScreenMemory + static_cast<uint32_t>(row) * ScreenWidth, ScreenWidth);
}
