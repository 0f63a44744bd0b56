// Every service the program takes from the machine: console, keys, files,
// video, colour registers, screen memory, keyboard port and speaker.
// Each platform folder implements all of these and is chosen by the build.
// It also provides "target.h" with the compile-time limits (MaxTailLength,
// MaxNameLength) and the inline screen write of the renderer's inner loop:
// ScreenWord, a few consecutive screen pixels with byte i at offset + i, and
// writeScreenWord(offset, pixels), which stores the non-zero bytes of a word
// and leaves the pixels of the zero bytes as they were.
#pragma once

#include <cstddef>
#include <cstdint>

#include "target.h"

// Handle of an open file, as the platform hands it out.
using FileHandle = uint16_t;

// The command tail: the text after the program name, without the program name.
// `length` alone says where it ends; no terminator is promised after it.
struct CommandTail {
    const uint8_t* text;
    uint16_t length;
};

// Returns the command tail. Called once, at start. The text stays valid for the
// whole run. A tail longer than MaxTailLength is reported with a length of
// MaxTailLength + 1 so that it is never mistaken for a shorter, valid one.
CommandTail commandTail();

// Writes the bytes before the first '$' of `text` to standard output, as they
// are. The caller guarantees a '$' in the text.
void printText(const char* text);

// Returns the next byte of keyboard input, waiting if none is queued; no echo,
// no Ctrl-C check. A two-byte key gives 0, then its scan code, in later calls.
uint8_t readKey();

// Ends the process with `status`. Never returns.
[[noreturn]] void exitProcess(uint8_t status);

// Opens an existing file for reading. False when it cannot be opened.
bool openRead(const char* name, FileHandle& handle);

// Reads up to `count` bytes into `buffer` (fewer at the end of the file).
// False when the platform reports the read as failed (a directory, say).
bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count);

// Closes a file. False when the close reports a failure (data not stored).
bool closeFile(FileHandle handle);

// Creates an empty file with normal attributes, truncating an old one of the
// same name. False when it cannot be created.
bool createFile(const char* name, FileHandle& handle);

// Appends `count` bytes. True only when every byte was stored.
bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count);

// Puts the complete file `from` in place of `to`, replacing an old `to`.
// False when it could not; an old `to` is then left as it was wherever the
// platform can ensure it.
bool replaceFile(const char* from, const char* to);

// Removes a file; failure is not reported.
void removeFile(const char* name);

// Returns the current video mode: mode number in the low byte, text-column
// count in the high byte. Called once, before anything is printed.
uint16_t getVideoMode();

// Switches to `mode`. 0x13 gives the 320 x 200, 256-colour screen, cleared to
// index 0, with the default colour registers; any other number restores that
// mode (the one getVideoMode reported at start).
void setVideoMode(uint8_t mode);

// Loads `count` colour registers from `start` on; `triples` holds red, green,
// blue per register, 6 bits each (0..63).
void setColours(uint8_t start, const uint8_t* triples, uint16_t count);

// Copies the 320 colour indices of screen row `row` (0..199) into
// `destination`. Reads give back what was written.
void readScreenRow(uint16_t row, uint8_t* destination);

// Returns the most recent keyboard scan code (press: key number, F10 = 0x44;
// release: key number + 0x80) without taking anything from the key queue.
uint8_t readKeyboardPort();

// Starts and stops the snapshot tone. speakerOff returns once the tone has
// been heard; a platform without a speaker does nothing.
void speakerOn();
void speakerOff();

// Tells the user that a snapshot could not be stored: a low tone that differs
// from the snapshot tone, plus whatever notice the platform can give.
void snapshotFailed();
