// The keyboard: which key events count as presses and releases and what
// they put into the keyboard port and the key queue (platform/shared/key_port,
// whose waits for keys keep the window drawn through these hooks).
#include "desktop.h"
#include "keymap.h"
#include "platform/platform.h"
#include "platform/shared/key_port.h"
#include "window.h"

namespace {

// How long a wait for a key sleeps before looking at the quit request again.
constexpr Uint32 KeyWaitSliceMs = 50;

// The bytes a key press queues, as the PC's keyboard handler would.
void queuePress(const KeyMapping& key, Uint16 modifiers) {
    if (key.kind == KeyKind::Modifier) return;
    if (key.kind == KeyKind::Extended || (modifiers & KMOD_ALT) != 0) {
        queueKey(0);
        queueKey(key.scanCode);
        return;
    }
    if ((modifiers & KMOD_CTRL) != 0) {
        if (key.control != 0) queueKey(key.control);
        return;
    }
    bool shift = (modifiers & KMOD_SHIFT) != 0;
    if (key.kind == KeyKind::Letter && (modifiers & KMOD_CAPS) != 0) shift = !shift;
    queueKey(shift ? key.shifted : key.plain);
}

// True for a key event that is no press or release of the user's here: a
// repeat of a held key, or a key that was already down at focus time.
bool ignoredKeyEvent(const SDL_KeyboardEvent& key) {
    if (keyHeldAtFocus()) return true;
    return key.repeat != 0;
}

void handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (ignoredKeyEvent(event.key)) return;
            const KeyMapping* key = findKey(event.key.keysym.scancode);
            if (key == nullptr) return;
            if (event.type == SDL_KEYDOWN) {
                setPort(key->scanCode);
                queuePress(*key, event.key.keysym.mod);
            } else {
                setPort(static_cast<uint8_t>(key->scanCode | ReleaseBit));
            }
            return;
        }
        case SDL_SYSWMEVENT:
            noteWindowSystemEvent(*event.syswm.msg);
            return;
        case SDL_QUIT:
            QuitRequested = 1;
            return;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) QuitRequested = 1;
            NeedsPresent = true;
            return;
        default:
            return;
    }
}

}  // namespace

void handleWindowEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handleEvent(event);
}

void presentWindow() { present(); }

bool quitRequested() { return QuitRequested != 0; }

void waitForWindowEvents() {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, KeyWaitSliceMs) != 0) handleEvent(event);
}
