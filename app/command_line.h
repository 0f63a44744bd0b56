// The command line "[-m] FileName": colour mode and picture name.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// 'd' (default) or 'm' (mixed colours, from the switch -m).
extern char ColourMode;

// The file name exactly as typed, zero-terminated; empty until parsed.
extern char PictureName[MaxNameLength + 1];

// Sets ColourMode and PictureName from `tail`, or prints message 3, 4, 5 or 6
// and quits. Returns with an empty PictureName only when the name's first byte is 0.
void parseCommandLine(CommandTail tail);
