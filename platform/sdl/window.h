// What the parts of the desktop's window share with one another: the window
// and its state, and what each part does for the others.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>

// ---- The window (video.cpp) ----

// The window, while it is open.
extern SDL_Window* ViewWindow;
// The graphics screen has been presented once since the window opened.
extern bool Shown;
// The window lost its contents or changed size: the next present draws it.
extern bool NeedsPresent;

// ---- Drawing (drawing.cpp) ----

// Shows ScreenMemory through the colour registers at the largest
// whole-number scale that fits the window's drawable area, centred on black;
// only when the screen, the registers or the window changed since the last
// time.
void present();

// ---- The size budget (window_size.cpp) ----

// The scale the window opens at: the largest whole-number scale at which the
// screen fits comfortably on the display and its first surface stays within
// the drawing budget, whichever way SDL will draw the window.
int openingScale();

// Sets the largest window size for the surface SDL gave the window: the size
// hint a window manager keeps to, and the limit this program keeps to.
void limitWindowSize(SDL_Surface* surface);

// True when the window may be drawn: its drawable area is within the largest
// size, or was asked back to it.
bool drawableWithinLargest();

// ---- Driver choice and the display (drivers.cpp) ----

// Chooses the video drivers and the way SDL draws the window, then connects
// to the display; ends the program with its notice when no window can open.
void connectDisplay();

// Tells that no window could be opened, with why, and ends the program.
[[noreturn]] void windowFailed();

// ---- X11 (x11.cpp; without X11, each does nothing) ----

// Takes the X errors before SDL opens its connections.
void catchXErrors();

// Watches the open window's X connection: its loss, the window's
// destruction from outside, the keys down at focus time.
void watchX11();

// Reads a window-system event for the keys that were down at focus time.
void noteWindowSystemEvent(const SDL_SysWMmsg& message);

// True when the key event SDL reports now is of a key that was already down
// when the window got the focus; asking forgets it.
bool keyHeldAtFocus();

// Tells watchers outside the program that the picture is on the screen.
void markShown();

// Takes the errors about a window just destroyed, while this program's
// handler still takes them, and forgets the window's display.
void settleClosedWindow();
