// The console messages, printed by number.
#pragma once

#include <cstdint>

// 1 banner, 2 file not found, 3 usage, 4 command line error, 5 too many
// parameters, 6 unknown parameter, 7 file name missing, 8 unknown format.
using MessageNumber = uint8_t;

// All messages back to back, each ended by '$'; line breaks are LF then CR.
extern const char MessageText[];

// Prints message `number` (1..8) and returns.
void printMessage(MessageNumber number);
