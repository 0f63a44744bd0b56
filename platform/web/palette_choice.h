// The palette the page's user chose for the view, the tiles and the saved
// pictures, set through the entry points in palette_choice.cpp.
#pragma once

#include "palette/choice.h"

// The chosen palette's colours; nullptr for the viewer's own (the default).
const PaletteColours* pagePalette();
