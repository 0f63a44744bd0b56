// The C64 colours, the 256 averaged colours of mixed mode, and loading them.
#pragma once

#include <cstdint>

// One colour in colour-register units, 0..63 per component.
struct RegisterColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

constexpr uint8_t C64Colours = 16;
extern const RegisterColour C64Palette[C64Colours];

// The colours as the snapshot stores them: red, green, blue (each register
// value times 4), 0, per colour index. All zero until setupPalette.
constexpr uint16_t PaletteEntries = 256;
extern uint8_t BmpPalette[PaletteEntries][4];

// Loads the colour registers from index 0 and fills BmpPalette in the same
// order: the 256 averages for layout 2 with ColourMode 'm', else the 16 C64 colours.
void setupPalette();
