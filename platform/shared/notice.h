// The notices of the ports with windows of their own: one line
// "quillet: ..." on standard error, the console text kept for a message box
// where nobody reads the console, and the notice and tone of a snapshot that
// could not be stored (snapshotFailed of platform/platform.h).
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "platform/shared/visible_text.h"

// The longest notice: every byte of a name of the longest length written as
// \xHH, with room for the text around it.
constexpr size_t NoticeBytes = EscapedBytes * (MaxNameLength + 16) + 2048;

// How much console text is kept: the banner and a message need a few hundred
// bytes; the rest is cut off.
constexpr size_t KeptBytes = 4096;

// Writes "quillet: " followed by the given parts and a line break (LF) to
// standard error, and keeps the line with the console text; `parts` ends
// with nullptr. The parts are written by appendVisible (a line break as \n,
// control bytes as \xHH, a backslash as \\), so a notice is always one line.
void reportError(const char* const* parts);

// Keeps a copy of console text (standard output and error) as it is
// written, up to KeptBytes - 1 bytes.
void keepConsoleText(const char* bytes, size_t count);

// The kept console text as a message box shows it: the console's line ends
// (LF CR) as `lineBreak`, no blank lines around the text and at most one
// between its lines, zero-terminated in `out` (room for `capacity` bytes);
// cut where it does not fit. Returns its length: 0 when there is nothing to
// show.
size_t keptTextForBox(const char* lineBreak, char* out, size_t capacity);

// ---- What each port gives the notices ----

// Writes the `length` bytes of a finished notice line (its line break
// included) to standard error.
void writeNotice(const char* line, size_t length);

// Why the last file operation that failed did so, as text for a notice;
// nullptr if none has failed since the last take. Taking it forgets it.
const char* takeFileFailure();
