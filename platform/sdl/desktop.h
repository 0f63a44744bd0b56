// What the parts of the desktop platform share with one another.
#pragma once

#include <csignal>
#include <cstddef>

// Set when the user asked the program to end (window closed, SIGINT,
// SIGTERM, SIGHUP, SIGQUIT): the view loop then ends as if ESC had been
// pressed, and a picture read under way ends as a failed read.
extern volatile std::sig_atomic_t QuitRequested;

// Ends a file read under way: the file's descriptor then reads as empty.
// Safe to call from a signal handler.
void abandonRead();

// Writes `count` bytes to file descriptor `fd`, going on after partial writes
// and interruptions; stops silently when the descriptor refuses more, or
// when a write that waits is interrupted by a quit request.
void writeAll(int fd, const char* bytes, size_t count);

// Writes "quillet: " followed by the given parts and a line break to
// standard error; `parts` ends with nullptr. Control bytes in the parts are
// written as \n, \xHH (a backslash as \\), so a notice is always one line.
void reportError(const char* const* parts);

// True once the window was destroyed from outside; SDL can then no longer
// be shut down cleanly.
bool windowLost();

// Close the window and the sound device, if open.
void closeWindow();
void closeSpeaker();
