#include "decode/packed.h"

#include <cstddef>

namespace {

// The header of a packed picture.
constexpr uint16_t PackedLoadAddress = 0x3FF0;
constexpr uint8_t Signature[] = {'F', 'U', 'N', 'P', 'A', 'I', 'N', 'T', ' ', '(', 'M', 'T', ')', ' '};
constexpr uint16_t SignatureAt = 2;
constexpr uint16_t SignatureBytes = sizeof(Signature);
constexpr uint16_t FlagAt = 16;    // non-zero: packed
constexpr uint16_t EscapeAt = 17;  // the escape byte
constexpr uint16_t DataAt = PackedHeaderBytes;  // the packed data, and where the unpacked data goes

// A token of the data: the escape byte, a count and a value (a run), or any
// other byte (itself). The escape byte and EndMarkCount end the data.
constexpr uint16_t RunBytes = 3;
constexpr uint8_t EndMarkCount = 0;
constexpr uint16_t EndMarkBytes = 2;

// The unpacked data's length, from DataAt to the end of the unpacked file.
constexpr uint16_t UnpackedDataBytes = PackedFileBytes - DataAt;

// The packed data is read from the buffer up to DataEnd; the last
// EndMarkBytes of the buffer take an end mark behind the data once it is moved
// to the buffer's end, which stops the unpacking loop.
constexpr uint16_t DataEnd = PictureBufferSize - EndMarkBytes;

static_assert(SignatureAt == LoadAddressBytes && SignatureAt + SignatureBytes == FlagAt, "signature after the address");
static_assert(FlagAt + 1 == EscapeAt && EscapeAt + 1 == DataAt, "flag, escape byte, then the data");
static_assert(PackedFileBytes <= DataEnd, "the unpacked file never reaches the end mark behind the moved data");
static_assert(uint32_t{PictureBufferSize} + RunBytes <= 0xFFFF, "buffer positions and a run after them fit 16 bits");
static_assert(UnpackedDataBytes + 255u <= 0xFFFF, "a count of bytes unpacked and one run fit 16 bits");

// The first escape byte from `at` on; there is one at `end`.
const uint8_t* nextEscape(const uint8_t* at, const uint8_t* end, uint8_t escape) {
    return static_cast<const uint8_t*>(__builtin_memchr(at, escape, static_cast<size_t>(end + 1 - at)));
}

}  // namespace

bool isPacked(const uint8_t* picture) {
    if (picture[0] != (PackedLoadAddress & 0xFF) || picture[1] != (PackedLoadAddress >> 8)) return false;
    for (uint16_t i = 0; i < SignatureBytes; ++i) {
        if (picture[SignatureAt + i] != Signature[i]) return false;
    }
    return picture[FlagAt] != 0;
}

// In place: the packed data the unpacked file takes is measured (pass 1),
// moved to the end of the buffer with an end mark behind it, and unpacked
// forward from DataAt (pass 2). A literal byte is read before it is written,
// so it never lands on data still to be read; a run is written only when it
// ends at or before the next unread byte, and where it would not, the data is
// cut before it.
//
// Real files never meet that cut: writing stays behind reading while the
// bytes unpacked so far plus the packed bytes still to read are at most
// DataEnd - DataAt (34,979). The unpacked data is at most 33,676 bytes. A
// packer that writes other bytes as themselves or as runs of three or more
// copies, and the escape byte only as a run (escape, count, escape), spends
// more packed bytes than it unpacks to only on copies of the escape byte in
// short runs, at most two more each, so up to 651 of them always fit. A
// packer that picks the least frequent byte as its escape has at most 131 (of
// 33,676); a fixed escape reaches 651 only where nearly one byte in fifty is
// that value outside runs of four or more.
Unpacking unpackPicture(uint8_t (&picture)[PictureBufferSize]) {
    if (!isPacked(picture)) return Unpacking::NotPacked;
    uint8_t* const p = picture;
    const uint8_t escape = p[EscapeAt];

    // Pass 1: how much packed data the unpacked file takes, in complete
    // tokens: up to the end mark, the token that fills the file, or the end
    // of the readable data. An escape byte at DataEnd stops each search for
    // the next escape byte there.
    Unpacking how = Unpacking::Truncated;
    p[DataEnd] = escape;
    const uint8_t* const end = p + DataEnd;
    const uint8_t* at = p + DataAt;
    uint16_t room = UnpackedDataBytes;  // bytes still to unpack
    for (;;) {
        if (*at != escape) {
            const uint8_t* const stop = nextEscape(at, end, escape);
            if (stop - at >= room) {
                at += room;
                how = Unpacking::Full;
                break;
            }
            room = static_cast<uint16_t>(room - (stop - at));
            at = stop;
        }
        if (end - at < RunBytes) {
            // The data ends here, with an escape byte alone, or with an escape
            // byte and a count: the end mark, or a run without its value.
            if (end - at == EndMarkBytes && at[1] == EndMarkCount) how = Unpacking::EndMark;
            break;
        }
        const uint8_t count = at[1];
        if (count == EndMarkCount) {
            how = Unpacking::EndMark;
            break;
        }
        at += RunBytes;
        if (count >= room) {
            how = Unpacking::Full;
            break;
        }
        room = static_cast<uint16_t>(room - count);
    }

    // The measured data to the end of the buffer, behind it an end mark.
    const uint16_t length = static_cast<uint16_t>(at - (p + DataAt));
    __builtin_memmove(p + DataEnd - length, p + DataAt, length);
    p[DataEnd] = escape;
    p[DataEnd + 1] = EndMarkCount;

    // Pass 2: unpack forward; a run past the unpacked file is cut there.
    const uint8_t* from = p + DataEnd - length;
    uint8_t* to = p + DataAt;
    uint8_t* const full = p + PackedFileBytes;
    for (;;) {
        if (*from != escape) {
            const uint8_t* const stop = nextEscape(from, end, escape);
            const size_t stretch = static_cast<size_t>(stop - from);
            // Apart as a rule (a block copy the compiler may put in line), overlapping only where
            // the room between them is less than the stretch.
            if (stretch <= static_cast<size_t>(from - to)) {
                __builtin_memcpy(to, from, stretch);
            } else {
                __builtin_memmove(to, from, stretch);
            }
            to += stretch;
            from = stop;
        }
        uint16_t count = from[1];
        if (count == EndMarkCount) break;
        const uint8_t value = from[2];
        from += RunBytes;
        if (count > full - to) count = static_cast<uint16_t>(full - to);
        if (count > from - to) {
            how = Unpacking::Overtaken;
            break;
        }
        __builtin_memset(to, value, count);
        to += count;
    }
    const uint16_t out = static_cast<uint16_t>(to - p);

    __builtin_memset(p + out, 0, PictureBufferSize - out);
    return how;
}
