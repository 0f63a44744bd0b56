// What the parts of the Windows platform share with one another.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Set when the user asked the program to end (window closed, Ctrl-C or
// Ctrl-Break in the console, the session ending): the view loop then ends as
// if ESC had been pressed.
extern volatile LONG QuitRequested;

// The thread that runs the program and owns the window; a quit request from
// another thread wakes it with a message.
extern DWORD MainThread;

// Where console text goes: standard output and standard error as the
// program was given them (a console, a file, a pipe), attached at start.
void attachConsole();

// At the end of a run that showed no picture and was not ended by the user,
// shows the console text in a message box too, when the program has neither
// a console nor a redirected standard output to show it (started from
// Explorer, say); returns when the box is closed.
void showUnseenMessages();

// True once the picture has been on the screen.
bool pictureShown();

// Close the window and the sound device, if open.
void closeWindow();
void closeSpeaker();
