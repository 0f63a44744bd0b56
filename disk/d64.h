// Reading 1541 disk images (.d64) held in a caller's buffer: the image's
// shape from its size, the directory's files and one file's bytes by its
// sector chain. A leaf of the core's kind: no heap, nothing beyond
// <cstdint>/<cstddef>, every length a fixed-width number (the images are
// larger than a 16-bit size_t). Nothing here reads outside the image or
// follows a chain for longer than the disk has sectors: a damaged image
// gives what can be read and marks the rest as not readable.
//
// The image is the disk's sectors in order, track 1 sector 0 first, 256
// bytes each; tracks 1-17 hold 21 sectors, 18-24 19, 25-30 18, 31-40 17.
// It may end in one error byte per sector (1 or 0: the sector read well).
// Sector 0 of track 18 holds the disk's name at byte 0x90; the directory
// starts at track 18 sector 1, as the drive reads it, and goes on by the
// links in each sector's first two bytes (track, sector; track 0 ends it).
// A directory sector holds eight entries of 32 bytes: type at 2, the first
// track and sector of the file at 3 and 4, the name at 5 (16 PETSCII bytes
// padded with 0xA0), the size in blocks at 30 (low byte first). A file's
// sectors hold the link and 254 bytes; in the last one (link track 0) the
// link's sector byte is the index of the last byte used.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t DiskSectorBytes = 256;
constexpr uint32_t DiskSectorDataBytes = 254;
constexpr uint8_t DiskTracks35 = 35;
constexpr uint8_t DiskTracks40 = 40;
constexpr uint16_t DiskSectors35 = 683;
constexpr uint16_t DiskSectors40 = 768;

// The four sizes of a whole image: 35 or 40 tracks, with or without the
// error bytes.
constexpr uint32_t DiskImageBytes35 = DiskSectors35 * DiskSectorBytes;
constexpr uint32_t DiskImageBytes35Errors = DiskImageBytes35 + DiskSectors35;
constexpr uint32_t DiskImageBytes40 = DiskSectors40 * DiskSectorBytes;
constexpr uint32_t DiskImageBytes40Errors = DiskImageBytes40 + DiskSectors40;
static_assert(DiskImageBytes35 == 174848 && DiskImageBytes35Errors == 175531, "35-track image sizes");
static_assert(DiskImageBytes40 == 196608 && DiskImageBytes40Errors == 197376, "40-track image sizes");

// The longest file a chain can hold: every sector of a 40-track disk.
constexpr uint32_t DiskLongestFile = DiskSectors40 * DiskSectorDataBytes;

// The entries a standard directory holds (track 18 sectors 1-18, eight
// each). A directory whose chain leaves track 18 may hold more.
constexpr uint32_t DiskStandardEntries = 144;

// A name as stored (16 PETSCII bytes) and as text.
constexpr uint32_t DiskNameBytes = 16;
// The UTF-8 text of a name: at most four bytes a character, then a 0.
constexpr uint32_t DiskNameTextBytes = 4 * DiskNameBytes + 1;

enum class DiskImageKind : uint8_t {
    NotDiskImage,  // larger than a 40-track image with error bytes
    Whole,         // one of the four sizes
    Cut,           // any other size up to the largest: sectors past its end cannot be read
};

struct DiskShape {
    DiskImageKind kind;
    uint8_t tracks;    // 35 or 40 (0 for NotDiskImage)
    bool errorBytes;   // the image ends in one error byte per sector
    uint16_t sectors;  // the sectors the disk has: 683 or 768 (0 for NotDiskImage)
    uint16_t present;  // the sectors the image holds whole (at most `sectors`)
};

// The shape of an image of `size` bytes, from its size alone: 40 tracks from
// 196,608 bytes on, 35 below; error bytes only at the two sizes that carry
// them (a cut block of error bytes is not read); above 197,376 bytes not a
// disk image.
DiskShape diskShape(uint32_t size);

// An image over the caller's bytes, which must stay unchanged while it is used.
struct DiskImage {
    const uint8_t* bytes;
    uint32_t size;
    DiskShape shape;
};

// The image of the `size` bytes at `bytes` (`bytes` may be null when `size` is 0).
DiskImage diskImage(const uint8_t* bytes, uint32_t size);

// The sectors on `track` (1-40); 0 for any other track.
uint8_t diskSectorsOnTrack(uint8_t track);

// Writes the UTF-8 text of `count` PETSCII bytes to `text` (room for
// 4 * count + 1 bytes), ends it with a 0 and answers its length. The C64's
// upper-case and graphics character set: 0x20-0x5F as ASCII except 0x5C £,
// 0x5E ↑, 0x5F ←; 0x60-0x7F and 0xC0-0xDF the graphics of one row, 0xA0-0xBF
// and 0xE0-0xFE those of the other (0xA0 a no-break space, U+00A0), 0xFF π,
// in the box drawing, block and legacy computing characters of Unicode 13.
// A control code (0x00-0x1F, 0x80-0x9F) gives the character the C64 lists it
// with, that of the code 0x40 above it (shown there reversed).
uint32_t petsciiToUtf8(const uint8_t* bytes, uint32_t count, char* text);

struct DiskName {
    uint8_t petscii[DiskNameBytes];  // as stored, padding included
    uint8_t length;                  // the bytes before the first 0xA0 (the name as the C64 lists it)
    char text[DiskNameTextBytes];    // those bytes as UTF-8, ending in a 0
};

enum class DiskFileType : uint8_t { Seq = 1, Prg = 2, Usr = 3 };

struct DiskEntry {
    DiskName name;
    DiskFileType type;
    bool closed;      // the entry's closed flag (a file left open reads as far as its chain goes)
    uint16_t blocks;  // the size in blocks the directory gives, not checked
    uint8_t track;    // the file's first sector
    uint8_t sector;
    bool readable;    // the file's chain reads to its end (readDiskFile answers Read or Truncated)
    uint32_t bytes;   // the file's length when readable, else 0
};

struct DiskListing {
    DiskName diskName;  // empty (all padding) when track 18 sector 0 cannot be read
    uint32_t files;     // the SEQ, PRG and USR entries found, also those past `capacity`
    uint32_t stored;    // the entries written: files, at most `capacity`
    bool complete;      // the directory's chain read to its end
};

// Lists the directory of `image` into `entries` (room for `capacity`), in
// directory order: every entry of type SEQ, PRG or USR (deleted, REL and
// scratched entries left out), each with its chain checked. The directory is
// read from track 18 sector 1 by its links until a link of track 0, a
// sector that cannot be read (outside the disk or the image, or marked bad
// by its error byte) or one read before (a loop); `complete` tells which.
// A NotDiskImage image lists nothing.
DiskListing listDisk(const DiskImage& image, DiskEntry* entries, uint32_t capacity);

enum class DiskReadResult : uint8_t {
    Read,        // the whole file is in the buffer
    Truncated,   // the file is longer than the buffer: its first `capacity` bytes are there
    CannotRead,  // the chain is damaged: the buffer is left as it was
};

struct DiskFileRead {
    DiskReadResult result;
    uint32_t length;  // the file's length (0 for CannotRead)
    uint32_t stored;  // the bytes written to the buffer
};

// Reads the file whose chain starts at `track`, `sector` into `buffer`
// (room for `capacity` bytes). The chain cannot be read when it starts at
// track 0, reaches a sector that cannot be read (outside the disk or the
// image, or marked bad by its error byte), comes back to a sector it has
// passed, or ends in a sector whose last-byte index is 0; a last-byte
// index of 1 ends the file with no bytes from that sector.
DiskFileRead readDiskFile(const DiskImage& image, uint8_t track, uint8_t sector, uint8_t* buffer, uint32_t capacity);
