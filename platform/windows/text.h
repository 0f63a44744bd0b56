// UTF-8 inside, UTF-16 at the system's edge: the conversions every Windows
// program makes of the names and text it hands to Windows and takes from it.
#pragma once

#include <windows.h>

#include <cstddef>

// Turn UTF-8 bytes into UTF-16 units and back: `count` of them, or up to the
// terminating 0 when `count` is SIZE_MAX. toUtf16 writes into `out` (room for
// `capacity` units) the units and a terminator after them; toUtf8 writes the
// bytes alone (room for `capacity` bytes, no terminator). Invalid UTF-8
// becomes U+FFFD; an unpaired surrogate goes to and comes from its three-byte
// form, so that every name Windows hands over comes back unchanged. Return
// the length written, without the terminator; output that does not fit is cut
// before the first character that does not fit whole.
size_t toUtf16(const char* text, size_t count, wchar_t* out, size_t capacity);
size_t toUtf8(const wchar_t* text, size_t count, char* out, size_t capacity);

// Windows' own text for the system error `error`, in UTF-8 without the line
// break it ends with, zero-terminated in `out` (room for `capacity` bytes,
// at least one): empty when Windows has none.
void systemErrorText(DWORD error, char* out, size_t capacity);
