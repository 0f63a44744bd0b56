// The command line "[-m] FileName": colour mode and picture name.
#pragma once

#include <cstdint>

#include "app/messages.h"
#include "platform/platform.h"

// Parses `tail`: sets `colourMode` to 'd', or 'm' for the switch -m, and
// copies the name exactly as typed into `pictureName`, zero-terminated.
// Returns 0 when a name was found (its first byte may be 0: the name is then
// empty), or the message that ends the run: 3 (empty tail), 4 (no name, a
// malformed switch, or a name longer than MaxNameLength), 5 (a second
// switch), 6 (a switch other than -m).
MessageNumber parseCommandLine(CommandTail tail, char& colourMode, char (&pictureName)[MaxNameLength + 1]);
