// Every service the core takes from the machine: console, keys, files, video,
// colour registers, screen memory, keyboard port and speaker. Each platform
// folder implements all of these and is chosen by the build; platform/null/ is
// the template for a new port.
//
// A platform is handed what it needs through these calls and never reads the
// core's records. It also provides "target.h" with the compile-time limits
// (MaxTailLength, MaxNameLength) and the inline screen write of the
// renderer's inner loop: ScreenWord, a few consecutive screen pixels with
// byte i at offset + i, and writeScreenWord(offset, pixels), which stores
// every byte of a word. The word picks the renderer's way of drawing: a
// vector of 16 bytes (GCC/Clang vector_size) gets sixteen cells side by side,
// a 16-bit integer one cell at a time.
//
// Who drives: the platform. A platform that can block runs the core's
// programMain (app/flow.h), which waits in readKey; a platform that cannot
// block (a browser page) calls the run's steps from its own event loop and
// never has readKey called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "target.h"

// The screen of the graphics mode: 320 x 200 colour indices, row-major.
constexpr uint16_t ScreenWidth = 320;
constexpr uint16_t ScreenHeight = 200;
constexpr uint16_t ScreenBytes = 64000;
static_assert(static_cast<uint32_t>(ScreenWidth) * ScreenHeight == ScreenBytes, "screen size");

// The video mode number of the 320 x 200, 256-colour screen.
constexpr uint8_t GraphicsMode = 0x13;

// What getVideoMode reports for text mode 3 with 80 columns, the mode a
// platform without text modes of its own reports.
constexpr uint16_t TextMode80Columns = 0x5003;

// Keys as the keyboard port and the key queue report them.
constexpr uint8_t F10Press = 0x44;    // scan code of the F10 press
constexpr uint8_t ReleaseBit = 0x80;  // added to a key's scan code on its release
constexpr uint8_t EscapeKey = 27;     // key byte of ESC

// The tones of a snapshot (F10): the snapshot tone, about what the PC's
// timer gives at start, sounded at least its shortest time, which paces a
// held F10; and the clearly lower tone of a snapshot that could not be stored.
constexpr uint16_t SnapshotToneHz = 896;
constexpr uint16_t SnapshotToneMs = 100;
constexpr uint16_t FailureToneHz = 220;
constexpr uint16_t FailureToneMs = 300;

// The value of one colour register: red, green, blue, 6 bits each (0..63).
struct RegisterColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// Handle of an open file, as the platform hands it out.
using FileHandle = uint16_t;

// The command tail: the text after the program name, without the program name.
// `length` alone says where it ends; no terminator is promised after it.
struct CommandTail {
    const uint8_t* text;
    uint16_t length;
};

// Returns the command tail. The text stays valid for the whole run. A tail
// longer than MaxTailLength is reported with a length of MaxTailLength + 1 so
// that it is never mistaken for a shorter, valid one.
CommandTail commandTail();

// Writes the bytes before the first '$' of `text` to standard output, as they
// are. The caller guarantees a '$' in the text.
void printText(const char* text);

// Returns the next byte of keyboard input, waiting if none is queued; no echo,
// no Ctrl-C check. A two-byte key gives 0, then its scan code, in later calls.
// Called only by the blocking driver (programMain).
uint8_t readKey();

// Ends the process with `status`. Never returns. Called in one place only:
// programMain, at the end of every run.
[[noreturn]] void exitProcess(uint8_t status);

// Opens an existing file for reading. False when it cannot be opened.
// Until the next openRead the platform remembers the file it opened, as far
// as it can tell files apart (by identity, such as device and inode, where it
// has one; by `name` otherwise), and the folder it was found in: later calls
// for a name in that folder (the same folder part, as typed) work in that
// folder, and replacesFile and commitFile know that file, whatever happened to
// names since (the file renamed, the folder moved, a link put at its name).
// A platform on which nothing else can rename or move files while the
// program runs (DOS, the page's own folder) may keep the name alone.
bool openRead(const char* name, FileHandle& handle);

// Reads up to `count` bytes into `buffer` (fewer at the end of the file).
// False when the platform reports the read as failed (a directory, say).
bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count);

// Closes a file from openRead. False when the close reports a failure.
bool closeFile(FileHandle handle);

// ---- Files written whole or not at all ----
// A file that is to take a name is written apart from it and put in its place
// only once every byte is stored: createTemporary, writeFile for each part,
// then commitFile, or discardFile when the writing failed. Between the two no
// one sees a partial file under the name, and an old file of that name stays
// as it was until the new one replaces it whole.

// True when a file put in place of `name` would replace the file that opening
// `existing` reaches: the two are one name under the platform's rules for
// names (letter case, the lengths it cuts names to), or, where the platform
// can tell, one file under two names (`existing` may be a link to it). When
// `existing` is the name the last openRead was given, the file is the one that
// read opened, wherever it is now (renamed to `name`, say), not what the name
// reaches now. A link found at `name` is itself what commitFile replaces, so
// a link there to `existing` does not count. Changes nothing; a platform that
// gives notices may keep the finding for snapshotFailed.
bool replacesFile(const char* name, const char* existing);

// Creates a new, empty file, open for writing, that is to become `name`: in
// the folder of `name` (for a name in the folder of the last openRead, the
// folder that read found the file in), under a name no existing file has and
// no other process uses (a platform that runs one program at a time may use a
// fixed name, and another when that one is taken). Never opens, follows, truncates
// or removes a file it did not create. False when no file could be created;
// there is then nothing to commit or discard.
bool createTemporary(const char* name, FileHandle& handle);

// Appends `count` bytes to a file from createTemporary. True only when every
// byte was taken (a platform may hold them until commitFile, which then
// reports what could not be stored).
bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count);

// Puts the file `handle` (from createTemporary(name, handle)) in place of
// `name`, in the folder createTemporary made it in: stores every byte on the
// medium, then replaces an old regular file of that name, or a link (the link
// itself), giving the new file the old one's permission bits, then makes the
// change of the folder durable where the file system can. The replacement is
// one step, so that a reader finds the old file or the new one, whole; a
// platform whose rename cannot replace (DOS) removes the old file right before
// it renames (a power cut between the two leaves no file under `name`, and
// the new one whole under its temporary name). Refuses an old file without
// write permission (read-only), the file the last openRead opened (as
// replacesFile knows it), and anything at `name` that is neither a regular
// file nor a link. True when the new file is in place. False
// otherwise: the old `name` is then as it was, except when only the folder's
// change could not be made durable (the new file is in place, its permanence
// unknown) or the rename failed after such a removal. Never leaves the
// temporary file behind; the handle is closed either way.
bool commitFile(FileHandle handle, const char* name);

// Closes the handle from createTemporary and removes its file, leaving the
// name it was to become untouched.
void discardFile(FileHandle handle);

// Returns the current video mode: mode number in the low byte, text-column
// count in the high byte. Called once per run, before anything is printed.
uint16_t getVideoMode();

// The picture about to be shown is `pictureName` (zero-terminated, as typed):
// a platform with windows titles its window "Quillet - " and the name. Called
// once per shown picture, right before setVideoMode(GraphicsMode); the text
// is only valid during the call.
void setViewTitle(const char* pictureName);

// Switches to `mode`. GraphicsMode gives the 320 x 200, 256-colour screen,
// cleared to index 0, with the default colour registers; any other number
// restores that mode (the one getVideoMode reported at start).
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

// Starts and stops the snapshot tone. A platform that can wait returns from
// speakerOff once the tone has sounded its shortest time; one that cannot
// schedules the stop and returns at once. A platform without a speaker does
// nothing.
void speakerOn();
void speakerOff();

// Tells the user that the snapshot `snapshotName` could not be stored: a low
// tone that differs from the snapshot tone, plus whatever notice the platform
// can give. The text is only valid during the call.
void snapshotFailed(const char* snapshotName);
