// The palettes a picture may be shown in beside the viewer's own, and the
// colour tables of the colours the screen shows: 8 bits per component, as
// PNG files and the page's canvas hold them.
#pragma once

#include <cstdint>

#include "palette/palette.h"

// The 16 C64 colours of one palette, 8 bits per component, index = C64
// colour number.
struct PaletteColours {
    Rgb colour[C64Colours];
};

// A palette known by name; `colours` is nullptr for the viewer's own, whose
// colours are its register values (C64Palette).
struct NamedPalette {
    const char* name;
    const PaletteColours* colours;
};

// quillet (the viewer's own, the default), pepto, colodore, in that order.
constexpr uint8_t NamedPaletteCount = 3;
extern const NamedPalette NamedPalettes[NamedPaletteCount];

// The entry of NamedPalettes called `name` (zero-terminated, matched
// exactly), nullptr when there is none.
const NamedPalette* findNamedPalette(const char* name);

// Fills `colours` with `palette`: with `mixedColours` its 256 averages, entry
// 16 j + i each component of colours i and j added and halved, rounded down;
// otherwise its 16 colours and the other entries 0.
void fillColours(const PaletteColours& palette, bool mixedColours, ColourTable& colours);

// Fills `colours` with the colours the screen shows for a picture drawn with
// `mixedColours` (two frames mixed): `palette`'s (fillColours), or with
// nullptr the viewer's own, every register value makePalette loads shown in 8
// bits as (v << 2) | (v >> 4), the other entries 0.
void screenColours(const PaletteColours* palette, bool mixedColours, ColourTable& colours);
