// The keyboard: what the key messages put into the keyboard port and the key
// queue (platform/shared/key_port, whose waits for keys keep the window
// painted through these hooks).
#include "platform/platform.h"
#include "platform/shared/key_port.h"
#include "window.h"
#include "windows_platform.h"

namespace {

// The keys that are down now, by scan code: released when the window loses
// the keyboard, which then sends no key-up.
bool KeyDown[256];

// Keys that give no character: the PC queues 0 and the scan code for them.
constexpr UINT TwoByteKeys[] = {VK_F1,  VK_F2,    VK_F3,   VK_F4,   VK_F5,    VK_F6,     VK_F7,    VK_F8,
                                VK_F9,  VK_F10,   VK_F11,  VK_F12,  VK_HOME,  VK_UP,     VK_PRIOR, VK_LEFT,
                                VK_RIGHT, VK_END, VK_DOWN, VK_NEXT, VK_INSERT, VK_DELETE};

// Keys seen in the port only.
constexpr UINT ModifierKeys[] = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};

bool listed(const UINT* keys, size_t count, UINT key) {
    for (size_t i = 0; i < count; ++i) {
        if (keys[i] == key) return true;
    }
    return false;
}

constexpr LPARAM RepeatBit = LPARAM{1} << 30;  // the key was already down
constexpr LPARAM AltBit = LPARAM{1} << 29;     // Alt is held

uint8_t scanCodeOf(WPARAM key, LPARAM flags) {
    const uint8_t code = static_cast<uint8_t>(flags >> 16 & 0xFF);
    if (code != 0) return code;
    return static_cast<uint8_t>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC));
}

// A key press: the port gets its scan code, and keys without a character
// (and every key with Alt) queue 0 and the scan code; the characters come
// with WM_CHAR. Repeats of a held key are no presses.
void keyPressed(WPARAM key, LPARAM flags, bool system) {
    if ((flags & RepeatBit) != 0) return;
    const uint8_t code = scanCodeOf(key, flags);
    KeyDown[code] = true;
    setPort(code);
    const UINT virtualKey = static_cast<UINT>(key);
    if (listed(ModifierKeys, sizeof ModifierKeys / sizeof ModifierKeys[0], virtualKey)) return;
    if (listed(TwoByteKeys, sizeof TwoByteKeys / sizeof TwoByteKeys[0], virtualKey) || (system && (flags & AltBit) != 0)) {
        queueKey(0);
        queueKey(code);
    }
}

void keyReleased(WPARAM key, LPARAM flags) {
    const uint8_t code = scanCodeOf(key, flags);
    if (!KeyDown[code]) return;
    KeyDown[code] = false;
    setPort(static_cast<uint8_t>(code | ReleaseBit));
}

void releaseAllKeys() {
    for (int code = 0; code < 256; ++code) {
        if (!KeyDown[code]) continue;
        KeyDown[code] = false;
        setPort(static_cast<uint8_t>(code | ReleaseBit));
    }
}

}  // namespace

bool keyMessage(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_KEYDOWN:
            keyPressed(w, l, false);
            return true;
        case WM_SYSKEYDOWN:
            keyPressed(w, l, true);
            // F10 is the snapshot key here, not the menu key; Alt+F4 still
            // closes the window.
            return w == VK_F10;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            keyReleased(w, l);
            return w == VK_F10;
        case WM_CHAR:
            if ((l & RepeatBit) == 0 && w < 0x80) queueKey(static_cast<uint8_t>(w));
            return true;
        case WM_SYSCHAR:
            return true;  // queued as 0 and the scan code at the key press; no beep
        case WM_SYSCOMMAND:
            // No menu opens from the keyboard (Alt or F10 alone).
            return (w & 0xFFF0) == SC_KEYMENU;
        case WM_KILLFOCUS:
            releaseAllKeys();
            return true;
        default:
            return false;
    }
}

void handleWindowEvents() { pumpMessages(); }

void presentWindow() { present(); }

bool quitRequested() { return QuitRequested != 0; }

// A quit request from another thread comes as a message too.
void waitForWindowEvents() { MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE); }
