// The PC speaker's part: a square tone through SDL audio while a snapshot is
// written, and the lower one of a snapshot that could not be stored.
#include <SDL.h>
#include <dlfcn.h>

#include <cerrno>
#include <ctime>

#include "desktop.h"
#include "platform/platform.h"
#include "platform/shared/tones.h"

namespace {

constexpr int SampleRate = 44100;
constexpr Uint16 SamplesPerCallback = 512;
constexpr Sint16 Amplitude = 4000;

enum class DeviceState { Closed, Open, Unavailable };
DeviceState Device = DeviceState::Closed;
SDL_AudioDeviceID DeviceId = 0;
int DeviceRate = SampleRate;

// The tone the audio thread plays: 0 = silence.
SDL_atomic_t ToneHz;
int Phase;  // used by the audio thread only

timespec ToneStart;

void fillTone(void*, Uint8* stream, int bytes) {
    Sint16* samples = reinterpret_cast<Sint16*>(stream);
    const int count = bytes / static_cast<int>(sizeof(Sint16));
    const int hz = SDL_AtomicGet(&ToneHz);
    for (int i = 0; i < count; ++i) {
        if (hz == 0) {
            samples[i] = 0;
            continue;
        }
        Phase += hz;
        if (Phase >= DeviceRate) Phase -= DeviceRate;
        samples[i] = Phase < DeviceRate / 2 ? Amplitude : static_cast<Sint16>(-Amplitude);
    }
}

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports a missing sound card on standard error, several lines of it;
// a machine without sound must stay quiet, so ALSA's error handler is replaced
// before SDL loads it (the library stays loaded, so the handler stays).
void quietAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) return;
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetErrorHandler = int (*)(ErrorHandler);
    auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler != nullptr) setHandler(ignoreAlsaError);
}

// Opens the sound device the first time a tone is wanted; a machine without
// one stays silent.
void openDevice() {
    if (Device != DeviceState::Closed) return;
    Device = DeviceState::Unavailable;
    quietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec wanted{};
    wanted.freq = SampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = SamplesPerCallback;
    wanted.callback = fillTone;
    SDL_AudioSpec obtained{};
    DeviceId = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (DeviceId == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    DeviceRate = obtained.freq;
    Device = DeviceState::Open;
    SDL_PauseAudioDevice(DeviceId, 0);
}

}  // namespace

void startTone(uint16_t hz) {
    openDevice();
    SDL_AtomicSet(&ToneHz, hz);
    clock_gettime(CLOCK_MONOTONIC, &ToneStart);
}

void endToneAfter(uint16_t ms) {
    timespec until = ToneStart;
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    SDL_AtomicSet(&ToneHz, 0);
}

void closeSpeaker() {
    if (Device != DeviceState::Open) return;
    SDL_CloseAudioDevice(DeviceId);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    Device = DeviceState::Closed;
}
