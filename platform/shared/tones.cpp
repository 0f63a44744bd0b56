#include "platform/shared/tones.h"

#include "platform/platform.h"

void speakerOn() { startTone(SnapshotToneHz); }

void speakerOff() { endToneAfter(SnapshotToneMs); }

void soundFailureTone() {
    startTone(FailureToneHz);
    endToneAfter(FailureToneMs);
}
