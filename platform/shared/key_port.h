// The keyboard port and the key queue of a program that gets its keys as
// events (the desktop's and Windows' windows): what the port shows and the
// key bytes typed, in the order they came; and readKeyboardPort and readKey
// of platform/platform.h over them, which keep the window's events handled
// and its screen shown.
#pragma once

#include <cstdint>

// A key event for the port: the set-1 scan code of a press, or of a release
// with ReleaseBit. A press that was not read yet keeps its place until it has
// been read once, and what came after waits behind it: a press and its
// release that arrive together are both seen, as a PC's port holds a tap's
// press long enough for the program to see it. Anything else is replaced by
// the next event.
void setPort(uint8_t scanCode);

// What the port shows now; a press read once makes way for what waits behind it.
uint8_t readPort();

// Puts a key byte at the end of the queue; a full queue drops new keys, as a
// PC does.
void queueKey(uint8_t byte);

// Whether a key byte waits in the queue.
bool keyQueued();

// The oldest key byte; only when keyQueued().
uint8_t takeKey();

// ---- What each port gives the keyboard ----

// Hands every event that waits for the window to its handler (the key
// events to setPort and queueKey).
void handleWindowEvents();

// Shows the screen in the window when the screen, the colour registers or
// the window changed since it was last shown.
void presentWindow();

// True once the user asked the program to end (the window closed, say):
// the port then shows ESC released, and readKey gives ESC.
bool quitRequested();

// Waits until an event may have come for the window, at most a moment, so
// that a quit request is seen; handles what came where that is the port's
// way.
void waitForWindowEvents();
