#include "palette/palette.h"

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

namespace {

// A register value as an 8-bit component.
constexpr uint8_t RegisterScale = 4;

void store(ColourTable& colours, RegisterTriples& registers, uint16_t entry, RegisterColour colour) {
    registers.value[entry * 3 + 0] = colour.red;
    registers.value[entry * 3 + 1] = colour.green;
    registers.value[entry * 3 + 2] = colour.blue;
    colours.entry[entry] = Rgb{static_cast<uint8_t>(colour.red * RegisterScale),
                               static_cast<uint8_t>(colour.green * RegisterScale),
                               static_cast<uint8_t>(colour.blue * RegisterScale)};
}

uint8_t average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b) >> 1); }

}  // namespace

uint16_t makePalette(bool mixedColours, ColourTable& colours, RegisterTriples& registers) {
    colours = ColourTable{};
    uint16_t entries = 0;
    if (mixedColours) {
        for (uint8_t j = 0; j < C64Colours; ++j) {
            for (uint8_t i = 0; i < C64Colours; ++i) {
                const RegisterColour a = C64Palette[i];
                const RegisterColour b = C64Palette[j];
                store(colours, registers, entries++,
                      RegisterColour{average(a.red, b.red), average(a.green, b.green), average(a.blue, b.blue)});
            }
        }
    } else {
        for (uint8_t i = 0; i < C64Colours; ++i) store(colours, registers, entries++, C64Palette[i]);
    }
    return entries;
}
