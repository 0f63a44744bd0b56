#include "palette/palette.h"

#include "app/command_line.h"
#include "decode/picture.h"
#include "platform/platform.h"

const RegisterColour C64Palette[] = {
    {2, 2, 2},     // 0 black
    {63, 63, 63},  // 1 white
    {34, 7, 0},    // 2 red
    {25, 51, 42},  // 3 cyan
    {41, 14, 39},  // 4 purple
    {19, 44, 5},   // 5 green
    {6, 3, 36},    // 6 blue
    {60, 58, 20},  // 7 yellow
    {40, 17, 0},   // 8 orange
    {15, 7, 0},    // 9 brown
    {50, 30, 27},  // 10 light red
    {17, 17, 17},  // 11 dark grey
    {32, 32, 32},  // 12 grey
    {37, 63, 37},  // 13 light green
    {19, 36, 52},  // 14 light blue
    {46, 46, 46},  // 15 light grey
};
static_assert(sizeof(C64Palette) / sizeof(C64Palette[0]) == C64Colours, "one entry per C64 colour");

uint8_t BmpPalette[PaletteEntries][4];

namespace {

// Register values in the order they go to the colour registers.
uint8_t RegisterValues[PaletteEntries * 3];

void store(uint16_t entry, RegisterColour colour) {
    RegisterValues[entry * 3 + 0] = colour.red;
    RegisterValues[entry * 3 + 1] = colour.green;
    RegisterValues[entry * 3 + 2] = colour.blue;
    BmpPalette[entry][0] = static_cast<uint8_t>(colour.red * 4);
    BmpPalette[entry][1] = static_cast<uint8_t>(colour.green * 4);
    BmpPalette[entry][2] = static_cast<uint8_t>(colour.blue * 4);
    BmpPalette[entry][3] = 0;
}

uint8_t average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b) >> 1); }

}  // namespace

void setupPalette() {
    uint16_t entries = 0;
    if (PictureLayout >= Layout3FF0 && ColourMode == 'm') {
        // Entry 16 j + i is the average of C64 colours i and j.
        for (uint8_t j = 0; j < C64Colours; ++j) {
            for (uint8_t i = 0; i < C64Colours; ++i) {
                const RegisterColour a = C64Palette[i];
                const RegisterColour b = C64Palette[j];
                store(entries++, RegisterColour{average(a.red, b.red), average(a.green, b.green),
                                                average(a.blue, b.blue)});
            }
        }
    } else {
        // Registers 16..255 keep the mode's default colours.
        for (uint8_t i = 0; i < C64Colours; ++i) store(entries++, C64Palette[i]);
    }
    setColours(0, RegisterValues, entries);
}
