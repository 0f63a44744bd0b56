// The page's choice of palette: a named one or a VICE palette file the page
// hands over, read by the palette leaf. The choice holds from then on for
// every run and tile; the page remembers it between visits.
#include <emscripten.h>

#include "platform/web/palette_choice.h"

#include "palette/palette_file.h"

namespace {

// A palette name (zero-terminated) or a palette file's bytes, from the page.
uint8_t PaletteText[MaxPaletteFileBytes];
PaletteColours FromFile;
const PaletteColours* Chosen = nullptr;
PaletteFileResult LastRead{PaletteFileFault::None, 0};

}  // namespace

const PaletteColours* pagePalette() { return Chosen; }

extern "C" {

// Where the page puts a palette's name or file, and how many bytes fit.
EMSCRIPTEN_KEEPALIVE uint8_t* webPaletteText() { return PaletteText; }
EMSCRIPTEN_KEEPALIVE int webPaletteTextRoom() { return sizeof PaletteText; }

// Chooses the palette named in webPaletteText: 1 when it is known, 0 (the
// choice unchanged) when not.
EMSCRIPTEN_KEEPALIVE int webChooseNamedPalette() {
    PaletteText[sizeof PaletteText - 1] = 0;
    const NamedPalette* named = findNamedPalette(reinterpret_cast<const char*>(PaletteText));
    if (named == nullptr) return 0;
    Chosen = named->colours;
    return 1;
}

// Chooses the palette file of `length` bytes in webPaletteText: its fault
// (PaletteFileFault, 0 for none: chosen), the choice unchanged on a fault;
// webPaletteLine and webPaletteFaultText tell the fault.
EMSCRIPTEN_KEEPALIVE int webChoosePaletteFile(int length) {
    PaletteColours read;
    LastRead = readPaletteFile(PaletteText, static_cast<uint32_t>(length), read);
    if (LastRead.fault != PaletteFileFault::None) return static_cast<int>(LastRead.fault);
    FromFile = read;
    Chosen = &FromFile;
    return 0;
}

EMSCRIPTEN_KEEPALIVE int webPaletteLine() { return static_cast<int>(LastRead.line); }
EMSCRIPTEN_KEEPALIVE const char* webPaletteFaultText() { return paletteFileFaultText(LastRead.fault); }

}  // extern "C"
