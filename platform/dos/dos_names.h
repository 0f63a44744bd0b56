// File names as DOS reads them: when two names reach one file, and the name
// of the temporary file beside another. Plain C++ without DOS calls, so that
// the host's tests run the same code.
#pragma once

#include <cstdint>

// True when DOS reaches one file under both names: letters in either case,
// each part of a path cut to eight characters before its '.' and three after
// it (whatever follows a second '.' dropped), a '.' with nothing after it
// ignored, and '/' taken for '\'.
bool sameDosName(const char* a, const char* b);

// Writes `name` with the extension of its last part (after the last '\', '/'
// or ':') replaced by `extension`, or added when that part has none, into
// `out`, which has room for `room` bytes. False, `out` unusable, when the
// result does not fit.
bool withExtension(const char* name, const char* extension, char* out, uint16_t room);
