// What the parts of the desktop platform share with one another.
#pragma once

#include <csignal>
#include <cstddef>

// Set when the user asked the program to end (window closed, SIGINT,
// SIGTERM, SIGHUP, SIGQUIT): the view loop then ends as if ESC had been
// pressed, and a picture read under way ends as a failed read.
extern volatile std::sig_atomic_t QuitRequested;

// The signals that ask the program to end: SIGINT (Ctrl-C), SIGTERM (kill),
// SIGHUP (the terminal closed) and SIGQUIT. Each ends it like ESC, status 1.
constexpr int QuitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Ends a file read under way: the file's descriptor then reads as empty.
// Safe to call from a signal handler.
void abandonRead();

// Writes `count` bytes to file descriptor `fd`, going on after partial writes
// and interruptions; stops silently when the descriptor refuses more, or
// when a write that waits is interrupted by a quit request.
void writeAll(int fd, const char* bytes, size_t count);

// Ends the console text's line with one line break (LF) when standard output
// is a terminal and the text written last left the line open, so that the
// shell's prompt, or a notice on the same terminal, starts a line of its own.
// Pipes and files get the console text's exact bytes: nothing is added there.
void endTerminalLine();

// True once the window was destroyed from outside; SDL can then no longer
// be shut down cleanly.
bool windowLost();

// Close the window and the sound device, if open.
void closeWindow();
void closeSpeaker();

// True once the picture has been on the screen.
bool pictureShown();

// At the end of a run that showed no picture and was not ended by the user,
// shows the kept text in a message box too, when standard output is not a
// terminal and a display is announced (DISPLAY or WAYLAND_DISPLAY); returns
// when the box is closed or could not open.
void showUnseenMessages();
