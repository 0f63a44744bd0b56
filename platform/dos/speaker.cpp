// The PC speaker: the snapshot tone, the BIOS beep's pitch for at least its
// shortest time, and the lower tone of a snapshot that could not be stored,
// through timer channel 2, timed by the BIOS clock.
#include "machine.h"
#include "platform/platform.h"

using namespace machine;

namespace {

// The BIOS clock's ticks (18.2065 a second) that last at least `ms`.
constexpr uint32_t ticksFor(uint16_t ms) { return (uint32_t{ms} * 182065u + 9999999u) / 10000000u; }

// The snapshot tone (the BIOS beep's pitch) and the failed-snapshot tone, in
// ticks.
constexpr uint32_t SnapshotToneTicks = ticksFor(SnapshotToneMs);
constexpr uint32_t FailureToneTicks = ticksFor(FailureToneMs);
uint32_t SnapshotToneStart;

void setSpeaker(bool on) {
    const uint8_t bits = inPort(SpeakerPort);
    outPort(SpeakerPort, on ? static_cast<uint8_t>(bits | SpeakerBits) : static_cast<uint8_t>(bits & ~SpeakerBits));
}

void setToneDivisor(uint16_t divisor) {
    outPort(TimerCommandPort, TimerChannel2SquareWave);
    outPort(TimerChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
    outPort(TimerChannel2Port, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

void speakerOn() {
    SnapshotToneStart = biosTicks();
    setSpeaker(true);
}

void speakerOff() {
    waitTicksSince(SnapshotToneStart, SnapshotToneTicks);
    setSpeaker(false);
}

void snapshotFailed(const char*) {
    setToneDivisor(static_cast<uint16_t>(TimerInputHz / FailureToneHz));
    setSpeaker(true);
    waitTicksSince(biosTicks(), FailureToneTicks);
    setSpeaker(false);
    setToneDivisor(BiosBeepDivisor);
}
