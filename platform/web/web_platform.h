// What the web platform's files share with one another.
#pragma once

#include "palette/palette.h"

// With a palette chosen, the view's colours of the loaded registers' indices;
// null while the canvas shows the registers' own. Set as a run starts.
extern const ColourTable* ViewColours;

// Shows the screen on the canvas, through the colour registers (or
// ViewColours for the registers loaded from 0).
void presentScreen();

// Why the last snapshot was refused before anything was written, for its
// notice; null when no reason is known. Forgotten once taken.
const char* takeRefusal();
