// What a key of the desktop keyboard means to the program: its PC scan code
// (set 1) for the keyboard port and the DOS key bytes it queues.
#pragma once

#include <SDL.h>

#include <cstdint>

// How a key reaches the key queue.
enum class KeyKind : uint8_t {
    Character,  // one byte: `plain`, `shifted` or `control`
    Letter,     // like Character; Caps Lock swaps plain and shifted
    Extended,   // two bytes: 0, then the scan code
    Modifier,   // seen in the port only
};

struct KeyMapping {
    SDL_Scancode key;
    uint8_t scanCode;  // set-1 code of the press; the release adds 0x80
    KeyKind kind;
    uint8_t plain;
    uint8_t shifted;
    uint8_t control;  // 0: Ctrl with this key queues nothing
};

// The key's entry, or nullptr for a key the PC keyboard does not have.
const KeyMapping* findKey(SDL_Scancode key);
