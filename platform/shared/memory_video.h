// The video services of platform/platform.h for the ports that keep the
// screen and the colour registers in memory (getVideoMode, setVideoMode,
// setColours, readScreenRow), written once; what a port's window does at a
// mode switch is its own (the two hooks below).
#pragma once

#include "platform/platform.h"
#include "platform/vga_palette.h"

// The colour registers as setVideoMode and setColours left them, for the
// port to show the screen through.
extern RegisterColour ColourRegisters[ColourRegisterCount];

// How many registers the last setColours from register 0 on loaded; 0 until
// one has, or since the port set it back.
extern uint16_t RegistersLoadedFromZero;

// Hooks each port defines. Called by setVideoMode: showGraphicsScreen after
// ScreenMemory is cleared to index 0 and the registers hold DefaultColours
// (a window opens, a page shows its canvas); showTextScreen for any other
// mode (the window closes, the page shows its console).
void showGraphicsScreen();
void showTextScreen();
