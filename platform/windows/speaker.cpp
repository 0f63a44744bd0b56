// The PC speaker's part: a square tone through the wave output while a
// snapshot is written, and the lower one of a snapshot that could not be
// stored.
#include "platform/platform.h"
#include "platform/shared/tones.h"
#include "windows_platform.h"

#include <mmsystem.h>

namespace {

constexpr uint32_t SampleRate = 44100;
constexpr int16_t Amplitude = 4000;

// One buffer per tone, played in a loop until the tone is stopped: a tenth
// of a second of whole periods, as near as the rate allows.
constexpr uint32_t BufferSamples = SampleRate / 10;

enum class DeviceState { Closed, Open, Unavailable };
DeviceState Device = DeviceState::Closed;
HWAVEOUT Wave = nullptr;

struct Tone {
    uint32_t hz;
    int16_t samples[BufferSamples];
    WAVEHDR header;
};
Tone SnapshotTone{SnapshotToneHz, {}, {}};
Tone FailureTone{FailureToneHz, {}, {}};

Tone* const Tones[] = {&SnapshotTone, &FailureTone};

ULONGLONG ToneStart = 0;

void fill(Tone& tone) {
    // Whole periods only, so that the loop has no seam.
    const uint32_t periods = tone.hz * BufferSamples / SampleRate;
    const uint32_t samples = periods * SampleRate / tone.hz;
    uint32_t phase = 0;
    for (uint32_t i = 0; i < samples; ++i) {
        tone.samples[i] = phase < SampleRate / 2 ? Amplitude : static_cast<int16_t>(-Amplitude);
        phase += tone.hz;
        if (phase >= SampleRate) phase -= SampleRate;
    }
    tone.header = WAVEHDR{};
    tone.header.lpData = reinterpret_cast<LPSTR>(tone.samples);
    tone.header.dwBufferLength = samples * sizeof(int16_t);
    tone.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    tone.header.dwLoops = 0xFFFFFFFF;
}

// Opens the wave output the first time a tone is wanted; a machine without
// one stays silent.
void openDevice() {
    if (Device != DeviceState::Closed) return;
    Device = DeviceState::Unavailable;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = SampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = format.nChannels * format.wBitsPerSample / 8;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    if (waveOutGetNumDevs() == 0 || waveOutOpen(&Wave, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        return;
    }
    for (Tone* tone : Tones) {
        fill(*tone);
        if (waveOutPrepareHeader(Wave, &tone->header, sizeof tone->header) != MMSYSERR_NOERROR) {
            waveOutClose(Wave);
            return;
        }
    }
    Device = DeviceState::Open;
}

}  // namespace

void startTone(uint16_t hz) {
    Tone& tone = hz == FailureToneHz ? FailureTone : SnapshotTone;
    openDevice();
    ToneStart = GetTickCount64();
    if (Device == DeviceState::Open) waveOutWrite(Wave, &tone.header, sizeof tone.header);
}

void endToneAfter(uint16_t ms) {
    const ULONGLONG passed = GetTickCount64() - ToneStart;
    if (passed < ms) Sleep(static_cast<DWORD>(ms - passed));
    if (Device == DeviceState::Open) waveOutReset(Wave);
}

void closeSpeaker() {
    if (Device != DeviceState::Open) return;
    waveOutReset(Wave);
    for (Tone* tone : Tones) waveOutUnprepareHeader(Wave, &tone->header, sizeof tone->header);
    waveOutClose(Wave);
    Device = DeviceState::Closed;
}
