// The program's one control flow: start-up sequence, view loop, single exit.
#pragma once

#include <cstdint>

// Video mode word found at start: mode number (low byte), columns (high byte).
extern uint16_t KeptVideoMode;

// Runs the whole program; ends only through quit().
[[noreturn]] void programMain();

// Ends the process with status 1. Every exit goes through here.
[[noreturn]] void quit();

// Shows the picture until ESC: F10 in the keyboard port takes a snapshot.
void viewLoop();
