#include "palette/choice.h"

#include "platform/vga_palette.h"

namespace {

// Pepto's PAL palette (Philip "Pepto" Timmermann's calculation of the VIC-II
// colours), as VICE ships it in its palette file pepto-pal.vpl.
constexpr PaletteColours Pepto = {{
    {0x00, 0x00, 0x00},  // 0 black
    {0xFF, 0xFF, 0xFF},  // 1 white
    {0x68, 0x37, 0x2B},  // 2 red
    {0x70, 0xA4, 0xB2},  // 3 cyan
    {0x6F, 0x3D, 0x86},  // 4 purple
    {0x58, 0x8D, 0x43},  // 5 green
    {0x35, 0x28, 0x79},  // 6 blue
    {0xB8, 0xC7, 0x6F},  // 7 yellow
    {0x6F, 0x4F, 0x25},  // 8 orange
    {0x43, 0x39, 0x00},  // 9 brown
    {0x9A, 0x67, 0x59},  // 10 light red
    {0x44, 0x44, 0x44},  // 11 dark grey
    {0x6C, 0x6C, 0x6C},  // 12 grey
    {0x9A, 0xD2, 0x84},  // 13 light green
    {0x6C, 0x5E, 0xB5},  // 14 light blue
    {0x95, 0x95, 0x95},  // 15 light grey
}};

// Colodore: the colodore.com calculator (Philip Timmermann's later VIC-II
// model) at its default settings. Not the older colodore.vpl that VICE
// ships, whose values differ.
constexpr PaletteColours Colodore = {{
    {0x00, 0x00, 0x00},  // 0 black
    {0xFF, 0xFF, 0xFF},  // 1 white
    {0x81, 0x33, 0x38},  // 2 red
    {0x75, 0xCE, 0xC8},  // 3 cyan
    {0x8E, 0x3C, 0x97},  // 4 purple
    {0x56, 0xAC, 0x4D},  // 5 green
    {0x2E, 0x2C, 0x9B},  // 6 blue
    {0xED, 0xF1, 0x71},  // 7 yellow
    {0x8E, 0x50, 0x29},  // 8 orange
    {0x55, 0x38, 0x00},  // 9 brown
    {0xC4, 0x6C, 0x71},  // 10 light red
    {0x4A, 0x4A, 0x4A},  // 11 dark grey
    {0x7B, 0x7B, 0x7B},  // 12 grey
    {0xA9, 0xFF, 0x9F},  // 13 light green
    {0x70, 0x6D, 0xEB},  // 14 light blue
    {0xB2, 0xB2, 0xB2},  // 15 light grey
}};

bool sameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

uint8_t average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b) >> 1); }

}  // namespace

const NamedPalette NamedPalettes[] = {
    {"quillet", nullptr},
    {"pepto", &Pepto},
    {"colodore", &Colodore},
};
static_assert(sizeof(NamedPalettes) / sizeof(NamedPalettes[0]) == NamedPaletteCount, "one entry per name");

const NamedPalette* findNamedPalette(const char* name) {
    for (const NamedPalette& named : NamedPalettes) {
        if (sameText(named.name, name)) return &named;
    }
    return nullptr;
}

void fillColours(const PaletteColours& palette, bool mixedColours, ColourTable& colours) {
    colours = ColourTable{};
    if (!mixedColours) {
        for (uint8_t i = 0; i < C64Colours; ++i) colours.entry[i] = palette.colour[i];
        return;
    }
    for (uint8_t j = 0; j < C64Colours; ++j) {
        for (uint8_t i = 0; i < C64Colours; ++i) {
            const Rgb& a = palette.colour[i];
            const Rgb& b = palette.colour[j];
            colours.entry[j * C64Colours + i] =
                Rgb{average(a.red, b.red), average(a.green, b.green), average(a.blue, b.blue)};
        }
    }
}

void screenColours(const PaletteColours* palette, bool mixedColours, ColourTable& colours) {
    if (palette != nullptr) {
        fillColours(*palette, mixedColours, colours);
        return;
    }
    RegisterTriples registers;
    const uint16_t count = makePalette(mixedColours, colours, registers);
    colours = ColourTable{};
    for (uint16_t n = 0; n < count; ++n) {
        const uint8_t* value = registers.value + 3 * n;
        colours.entry[n] = Rgb{showValue(value[0]), showValue(value[1]), showValue(value[2])};
    }
}
