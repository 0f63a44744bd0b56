// Two-frame pictures stored run-length packed, unpacked in the picture buffer.
//
// The packed form of the $3FF0 layout: bytes 0-1 the load address F0 3F,
// bytes 2-15 the signature "FUNPAINT (MT) ", byte 16 a flag (non-zero when
// packed), byte 17 the escape byte. From byte 18 on the packed data: a byte
// other than the escape byte stands for itself; the escape byte, a count and
// a value stand for count copies of value (a literal escape byte is escape, 1,
// escape); the escape byte and a count of 0 end the data. Unpacked, the file
// is PackedFileBytes long: the 18 header bytes, then the data.
#pragma once

#include <cstdint>

#include "decode/layout.h"

// The length of a packed picture's file once unpacked.
constexpr uint16_t PackedFileBytes = 33694;

// The bytes of the packed header: load address, signature, flag, escape byte.
constexpr uint16_t PackedHeaderBytes = 18;

// True when the first PackedHeaderBytes - 1 bytes of `picture` are a packed
// header: the load address F0 3F, the signature and a non-zero flag.
bool isPacked(const uint8_t* picture);

// How unpackPicture left the buffer.
enum class Unpacking : uint8_t {
    NotPacked,  // no packed header (or flag 0): the buffer is as it was read
    Full,       // every byte up to PackedFileBytes unpacked; the rest of the data ignored
    EndMark,    // the end mark came first: the rest is black (0), as for a short file
    Truncated,  // the buffer's data ended before an end mark: the rest is black
    Overtaken,  // a run would have overwritten packed data not yet read: cut before it, the rest black
};

// When `picture` holds a packed picture, unpacks it in place: the header
// stays as it was read (so the file can still be told packed), the data from
// byte 18 on is replaced by what it stands for, a run past
// PackedFileBytes is cut there, and every byte after the unpacked data is 0.
// Bytes after the end mark are ignored. Needs no memory but the buffer:
// the packed data is moved to the buffer's end and unpacked forward.
Unpacking unpackPicture(uint8_t (&picture)[PictureBufferSize]);
