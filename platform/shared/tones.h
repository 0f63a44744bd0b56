// The tones of the ports that sound them through a sound device of their
// own: speakerOn and speakerOff of platform/platform.h and the failure tone,
// over the port's two hooks.
#pragma once

#include <cstdint>

// Sounds the failure tone (FailureToneHz, FailureToneMs) and returns once it
// has ended.
void soundFailureTone();

// ---- What each port gives the tones ----

// Starts the tone of `hz` (SnapshotToneHz or FailureToneHz) now; silent
// without a sound device.
void startTone(uint16_t hz);

// Waits until `ms` have passed since the tone started, then silences it.
void endToneAfter(uint16_t ms);
