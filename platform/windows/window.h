// What the parts of the Windows window share with one another: the window
// and its state, and what each part does for the others.
#pragma once

#include <windows.h>

// ---- The window (video.cpp) ----

// The window, while it is open.
extern HWND ViewWindow;
// The graphics screen has been painted once since the window opened.
extern bool Shown;

// Hands every message waiting for this thread to its window.
void pumpMessages();

// ---- The keyboard (keyboard.cpp) ----

// Takes a key message of the window (keys down and up, characters, the
// keyboard's menu, the focus lost) into the keyboard port and the key queue.
// True when the message is done with; false when the window's default
// handling follows, as for every message that is no key message.
bool keyMessage(UINT message, WPARAM w, LPARAM l);

// ---- Drawing (drawing.cpp) ----

// Sets up the screen's bitmap of colour indices, once per graphics mode.
void prepareBitmap();

// Paints the window: the screen at the largest whole-number scale that fits
// its client area and the drawing budget, centred on black.
void paint(HWND window);

// Asks for a repaint when the screen or the registers changed since the
// window last showed them, and paints at once.
void present();

// ---- The size budget and the monitor's scale (window_size.cpp) ----

// The window's style, which its frame follows.
constexpr DWORD WindowStyle = WS_OVERLAPPEDWINDOW;

// The largest whole-number scale at which the window's pixels stay within
// the drawing budget.
int largestScale();

// The window size that gives a client area of `width` x `height` pixels at
// the DPI of `window` (the system's when it has none yet).
SIZE frameFor(int width, int height, HWND window);

// The monitor's work area (where the mouse is: where the user looks) and the
// largest whole-number scale at which the screen fits there comfortably.
void startPlace(int& scale, RECT& work);

// The window's size limits: within the drawing budget, and never smaller
// than the screen.
void limitTrackSize(HWND window, MINMAXINFO& limits);
