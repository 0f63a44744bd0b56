#include "disk/d64.h"

namespace {

// Where things lie in the disk's sectors.
constexpr uint8_t DirectoryTrack = 18;
constexpr uint8_t HeaderSector = 0;
constexpr uint8_t FirstDirectorySector = 1;
constexpr uint32_t DiskNameAt = 0x90;
constexpr uint32_t EntryBytes = 32;
constexpr uint32_t EntriesPerSector = DiskSectorBytes / EntryBytes;
constexpr uint32_t EntryTypeAt = 2;
constexpr uint32_t EntryTrackAt = 3;
constexpr uint32_t EntrySectorAt = 4;
constexpr uint32_t EntryNameAt = 5;
constexpr uint32_t EntryBlocksAt = 30;
constexpr uint8_t TypeMask = 0x0F;
constexpr uint8_t ClosedFlag = 0x80;
constexpr uint8_t NamePadding = 0xA0;
static_assert(EntryNameAt + DiskNameBytes <= EntryBlocksAt, "a name ends before the block count");
static_assert(DiskNameAt + DiskNameBytes <= DiskSectorBytes, "the disk's name lies in its sector");

// Error bytes that mean the sector read well.
constexpr uint8_t ErrorNone = 0x01;
constexpr uint8_t ErrorUnset = 0x00;

// Sectors per track by zone: the first track of each zone and its sectors.
struct Zone {
    uint8_t firstTrack;
    uint8_t sectors;
};
constexpr Zone Zones[] = {{1, 21}, {18, 19}, {25, 18}, {31, 17}};
constexpr uint32_t ZoneCount = sizeof Zones / sizeof Zones[0];

constexpr uint8_t sectorsOn(uint8_t track) {
    if (track < 1 || track > DiskTracks40) return 0;
    uint8_t sectors = 0;
    for (uint32_t zone = 0; zone < ZoneCount; ++zone) {
        if (track >= Zones[zone].firstTrack) sectors = Zones[zone].sectors;
    }
    return sectors;
}

// The index of the first sector of `track` in the image.
constexpr uint16_t firstSectorOf(uint8_t track) {
    uint16_t index = 0;
    for (uint8_t before = 1; before < track; ++before) index = static_cast<uint16_t>(index + sectorsOn(before));
    return index;
}

static_assert(firstSectorOf(DiskTracks35 + 1) == DiskSectors35, "35 tracks hold 683 sectors");
static_assert(firstSectorOf(DiskTracks40 + 1) == DiskSectors40, "40 tracks hold 768 sectors");

// The first sector index of each track, 1-40 (index 0 unused).
struct TrackStarts {
    uint16_t at[DiskTracks40 + 1];
};
constexpr TrackStarts makeTrackStarts() {
    TrackStarts starts{};
    for (uint8_t track = 1; track <= DiskTracks40; ++track) starts.at[track] = firstSectorOf(track);
    return starts;
}
constexpr TrackStarts Starts = makeTrackStarts();

// The sectors read so far by one walk: one bit a sector of the largest disk.
struct SeenSectors {
    uint8_t bits[DiskSectors40 / 8];

    void clear() {
        for (uint8_t& byte : bits) byte = 0;
    }
    // Marks `index`; answers false if it was marked already.
    bool mark(uint16_t index) {
        const uint8_t bit = static_cast<uint8_t>(1u << (index % 8));
        if (bits[index / 8] & bit) return false;
        bits[index / 8] = static_cast<uint8_t>(bits[index / 8] | bit);
        return true;
    }
};
static_assert(DiskSectors40 % 8 == 0, "the seen sectors fill whole bytes");

// The sector at `track`, `sector` if it can be read: on the disk, whole in
// the image and not marked bad; else null. `index` gets its sector index.
const uint8_t* sectorAt(const DiskImage& image, uint8_t track, uint8_t sector, uint16_t& index) {
    const DiskShape& shape = image.shape;
    if (shape.kind == DiskImageKind::NotDiskImage) return nullptr;
    if (track < 1 || track > shape.tracks || sector >= sectorsOn(track)) return nullptr;
    index = static_cast<uint16_t>(Starts.at[track] + sector);
    if (index >= shape.present) return nullptr;
    if (shape.errorBytes) {
        const uint8_t error = image.bytes[static_cast<uint32_t>(shape.sectors) * DiskSectorBytes + index];
        if (error != ErrorNone && error != ErrorUnset) return nullptr;
    }
    return image.bytes + static_cast<uint32_t>(index) * DiskSectorBytes;
}

// UTF-8 of one code point (below U+110000) at `text`; answers the bytes written.
uint32_t putUtf8(uint32_t code, char* text) {
    if (code < 0x80) {
        text[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        text[0] = static_cast<char>(0xC0 | (code >> 6));
        text[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        text[0] = static_cast<char>(0xE0 | (code >> 12));
        text[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    text[0] = static_cast<char>(0xF0 | (code >> 18));
    text[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// The graphics of PETSCII 0x60-0x7F (the same as 0xC0-0xDF).
constexpr uint32_t GraphicsLow[32] = {
    0x2500,  0x2660,  0x1FB72, 0x1FB78, 0x1FB77, 0x1FB76, 0x1FB7A, 0x1FB71,
    0x1FB74, 0x256E,  0x2570,  0x256F,  0x1FB7C, 0x2572,  0x2571,  0x1FB7D,
    0x1FB7E, 0x25CF,  0x1FB7B, 0x2665,  0x1FB70, 0x256D,  0x2573,  0x25CB,
    0x2663,  0x1FB75, 0x2666,  0x253C,  0x1FB8C, 0x2502,  0x03C0,  0x25E5,
};

// The graphics of PETSCII 0xA0-0xBF (the same as 0xE0-0xFE).
constexpr uint32_t GraphicsHigh[32] = {
    0x00A0,  0x258C,  0x2584,  0x2594,  0x2581,  0x258F,  0x2592,  0x2595,
    0x1FB8F, 0x25E4,  0x1FB87, 0x251C,  0x2597,  0x2514,  0x2510,  0x2582,
    0x250C,  0x2534,  0x252C,  0x2524,  0x258E,  0x258D,  0x1FB88, 0x1FB82,
    0x1FB83, 0x2583,  0x1FB7F, 0x2596,  0x259D,  0x2518,  0x2598,  0x259A,
};

uint32_t petsciiCode(uint8_t byte) {
    // A control code in a listed name shows as the character 0x40 above
    // it, reversed (Unicode has no reversed characters).
    if (byte < 0x20 || (byte >= 0x80 && byte < 0xA0)) byte = static_cast<uint8_t>(byte + 0x40);
    if (byte == 0x5C) return 0x00A3;  // £
    if (byte == 0x5E) return 0x2191;  // ↑
    if (byte == 0x5F) return 0x2190;  // ←
    if (byte < 0x60) return byte;
    if (byte < 0x80) return GraphicsLow[byte - 0x60];
    if (byte == 0xFF) return 0x03C0;  // π, as 0x7E
    if (byte < 0xC0) return GraphicsHigh[byte - 0xA0];
    if (byte < 0xE0) return GraphicsLow[byte - 0xC0];
    return GraphicsHigh[byte - 0xE0];
}

void readName(const uint8_t* stored, DiskName& name) {
    name.length = DiskNameBytes;
    for (uint32_t i = 0; i < DiskNameBytes; ++i) {
        name.petscii[i] = stored[i];
        if (stored[i] == NamePadding && name.length == DiskNameBytes) name.length = static_cast<uint8_t>(i);
    }
    petsciiToUtf8(name.petscii, name.length, name.text);
}

void clearName(DiskName& name) {
    for (uint8_t& byte : name.petscii) byte = NamePadding;
    name.length = 0;
    name.text[0] = 0;
}

// One walk of a file's chain: its length, and where its bytes are copied
// (none when `buffer` is null).
struct Chain {
    bool readable;
    uint32_t length;
};

Chain walkChain(const DiskImage& image, uint8_t track, uint8_t sector, uint8_t* buffer, uint32_t capacity) {
    SeenSectors seen;
    seen.clear();
    uint32_t length = 0;
    for (;;) {
        uint16_t index = 0;
        const uint8_t* bytes = sectorAt(image, track, sector, index);
        if (bytes == nullptr || !seen.mark(index)) return Chain{false, 0};
        const uint8_t nextTrack = bytes[0];
        const uint8_t nextSector = bytes[1];
        uint32_t count = DiskSectorDataBytes;
        if (nextTrack == 0) {
            if (nextSector == 0) return Chain{false, 0};
            count = nextSector - 1u;
        }
        if (buffer != nullptr) {
            for (uint32_t i = 0; i < count && length + i < capacity; ++i) buffer[length + i] = bytes[2 + i];
        }
        length += count;
        if (nextTrack == 0) return Chain{true, length};
        track = nextTrack;
        sector = nextSector;
    }
}

}  // namespace

DiskShape diskShape(uint32_t size) {
    if (size > DiskImageBytes40Errors) return DiskShape{DiskImageKind::NotDiskImage, 0, false, 0, 0};
    const bool forty = size >= DiskImageBytes40;
    const uint16_t sectors = forty ? DiskSectors40 : DiskSectors35;
    const bool whole = size == DiskImageBytes35 || size == DiskImageBytes35Errors || size == DiskImageBytes40 ||
                       size == DiskImageBytes40Errors;
    const bool errorBytes = size == DiskImageBytes35Errors || size == DiskImageBytes40Errors;
    const uint32_t held = size / DiskSectorBytes;
    const uint16_t present = held < sectors ? static_cast<uint16_t>(held) : sectors;
    return DiskShape{whole ? DiskImageKind::Whole : DiskImageKind::Cut, forty ? DiskTracks40 : DiskTracks35, errorBytes,
                     sectors, present};
}

DiskImage diskImage(const uint8_t* bytes, uint32_t size) { return DiskImage{bytes, size, diskShape(size)}; }

uint8_t diskSectorsOnTrack(uint8_t track) { return sectorsOn(track); }

uint32_t petsciiToUtf8(const uint8_t* bytes, uint32_t count, char* text) {
    uint32_t length = 0;
    for (uint32_t i = 0; i < count; ++i) length += putUtf8(petsciiCode(bytes[i]), text + length);
    text[length] = 0;
    return length;
}

DiskListing listDisk(const DiskImage& image, DiskEntry* entries, uint32_t capacity) {
    DiskListing listing{};
    clearName(listing.diskName);
    uint16_t index = 0;
    if (const uint8_t* header = sectorAt(image, DirectoryTrack, HeaderSector, index)) {
        readName(header + DiskNameAt, listing.diskName);
    }
    SeenSectors seen;
    seen.clear();
    uint8_t track = DirectoryTrack;
    uint8_t sector = FirstDirectorySector;
    for (;;) {
        const uint8_t* bytes = sectorAt(image, track, sector, index);
        if (bytes == nullptr || !seen.mark(index)) return listing;
        for (uint32_t slot = 0; slot < EntriesPerSector; ++slot) {
            const uint8_t* entry = bytes + slot * EntryBytes;
            const uint8_t type = entry[EntryTypeAt] & TypeMask;
            if (type < static_cast<uint8_t>(DiskFileType::Seq) || type > static_cast<uint8_t>(DiskFileType::Usr)) {
                continue;
            }
            ++listing.files;
            if (listing.stored == capacity) continue;
            DiskEntry& out = entries[listing.stored++];
            readName(entry + EntryNameAt, out.name);
            out.type = static_cast<DiskFileType>(type);
            out.closed = (entry[EntryTypeAt] & ClosedFlag) != 0;
            out.blocks = static_cast<uint16_t>(entry[EntryBlocksAt] | entry[EntryBlocksAt + 1] << 8);
            out.track = entry[EntryTrackAt];
            out.sector = entry[EntrySectorAt];
            const Chain chain = walkChain(image, out.track, out.sector, nullptr, 0);
            out.readable = chain.readable;
            out.bytes = chain.length;
        }
        if (bytes[0] == 0) {
            listing.complete = true;
            return listing;
        }
        track = bytes[0];
        sector = bytes[1];
    }
}

DiskFileRead readDiskFile(const DiskImage& image, uint8_t track, uint8_t sector, uint8_t* buffer, uint32_t capacity) {
    const Chain chain = walkChain(image, track, sector, nullptr, 0);
    if (!chain.readable) return DiskFileRead{DiskReadResult::CannotRead, 0, 0};
    walkChain(image, track, sector, buffer, capacity);
    if (chain.length > capacity) return DiskFileRead{DiskReadResult::Truncated, chain.length, capacity};
    return DiskFileRead{DiskReadResult::Read, chain.length, chain.length};
}
