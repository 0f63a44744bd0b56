// A second, plain implementation of the 1541 disk image (.d64), written from
// the format for the tests and the fuzzer: a writer that lays files out
// sector by sector (and lets a test break any link), and a reader of the
// directory and chains that the disk reader is compared with. Nothing here
// is taken from disk/.
//
// The format: sectors of 256 bytes in track order from track 1 sector 0;
// tracks 1-17 have 21 sectors, 18-24 19, 25-30 18, 31-40 17; optionally one
// error byte per sector after the last sector (1 = read well). Track 18
// sector 0: disk name at 0x90 (16 bytes, padded with 0xA0). Directory from
// track 18 sector 1: a link (track, sector; track 0 ends), eight entries of
// 32 bytes: type at 2 (0x80 closed, low nibble 0 DEL, 1 SEQ, 2 PRG, 3 USR,
// 4 REL), first track and sector at 3-4, name at 5-20, blocks at 30-31. A
// file sector: link, then 254 bytes; in the last one (track 0) the link's
// sector byte is the index of the last byte used.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace diskmodel {

constexpr int SectorBytes = 256;

inline int sectorsOn(int track) {
    if (track < 1 || track > 40) return 0;
    if (track <= 17) return 21;
    if (track <= 24) return 19;
    if (track <= 30) return 18;
    return 17;
}

inline int sectorCount(int tracks) {
    int count = 0;
    for (int track = 1; track <= tracks; ++track) count += sectorsOn(track);
    return count;
}

inline int sectorIndex(int track, int sector) {
    int index = 0;
    for (int before = 1; before < track; ++before) index += sectorsOn(before);
    return index + sector;
}

struct Location {
    int track;
    int sector;
};

struct Image {
    int tracks = 35;
    bool errorBytes = false;
    std::vector<uint8_t> bytes;
    int nextFree = 0;        // the next sector the writer gives a file (by index, track 18 skipped)
    int nextEntry = 0;       // the next directory slot (eight a sector, from track 18 sector 1)

    uint8_t* sector(int track, int sector) { return bytes.data() + sectorIndex(track, sector) * SectorBytes; }
    uint8_t& error(int track, int sector) { return bytes[sectorCount(tracks) * SectorBytes + sectorIndex(track, sector)]; }
};

inline std::vector<uint8_t> padded(const std::string& name) {
    std::vector<uint8_t> out(16, 0xA0);
    for (size_t i = 0; i < name.size() && i < 16; ++i) out[i] = static_cast<uint8_t>(name[i]);
    return out;
}

// A formatted, empty disk: header and an empty first directory sector.
inline Image blank(int tracks = 35, bool errorBytes = false, const std::string& name = "MODEL DISK") {
    Image image;
    image.tracks = tracks;
    image.errorBytes = errorBytes;
    const int sectors = sectorCount(tracks);
    image.bytes.assign(sectors * SectorBytes + (errorBytes ? sectors : 0), 0);
    if (errorBytes) {
        for (int i = 0; i < sectors; ++i) image.bytes[sectors * SectorBytes + i] = 0x01;
    }
    uint8_t* header = image.sector(18, 0);
    header[0] = 18;
    header[1] = 1;
    header[2] = 0x41;
    const std::vector<uint8_t> diskName = padded(name);
    for (int i = 0; i < 16; ++i) header[0x90 + i] = diskName[i];
    uint8_t* directory = image.sector(18, 1);
    directory[0] = 0;
    directory[1] = 0xFF;
    return image;
}

inline Location locationOf(int index) {
    int track = 1;
    while (index >= sectorsOn(track)) index -= sectorsOn(track++);
    return Location{track, index};
}

// The next free sector outside track 18.
inline Location allocate(Image& image) {
    Location at = locationOf(image.nextFree++);
    if (at.track == 18) {
        image.nextFree = sectorIndex(19, 0);
        at = locationOf(image.nextFree++);
    }
    return at;
}

// Writes `data` along `chain` (at least one sector): each sector linked to
// the next, the last one ending the file.
inline void writeChain(Image& image, const std::vector<Location>& chain, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < chain.size(); ++i) {
        uint8_t* bytes = image.sector(chain[i].track, chain[i].sector);
        const size_t from = i * 254;
        const size_t count = data.size() > from ? std::min<size_t>(254, data.size() - from) : 0;
        for (size_t j = 0; j < count; ++j) bytes[2 + j] = data[from + j];
        if (i + 1 < chain.size()) {
            bytes[0] = static_cast<uint8_t>(chain[i + 1].track);
            bytes[1] = static_cast<uint8_t>(chain[i + 1].sector);
        } else {
            bytes[0] = 0;
            bytes[1] = static_cast<uint8_t>(count + 1);
        }
    }
}

// The directory slot `slot` (0-based, eight a sector from track 18 sector 1;
// the directory sectors it needs linked in).
inline uint8_t* entryAt(Image& image, int slot) {
    const int sector = 1 + slot / 8;
    for (int s = 1; s < sector; ++s) {
        uint8_t* bytes = image.sector(18, s);
        if (bytes[0] == 0) {
            bytes[0] = 18;
            bytes[1] = static_cast<uint8_t>(s + 1);
            uint8_t* next = image.sector(18, s + 1);
            next[0] = 0;
            next[1] = 0xFF;
        }
    }
    return image.sector(18, sector) + (slot % 8) * 32;
}

inline void setEntry(Image& image, int slot, uint8_t type, Location first, const std::vector<uint8_t>& name,
                     int blocks) {
    uint8_t* entry = entryAt(image, slot);
    entry[2] = type;
    entry[3] = static_cast<uint8_t>(first.track);
    entry[4] = static_cast<uint8_t>(first.sector);
    for (int i = 0; i < 16; ++i) entry[5 + i] = i < static_cast<int>(name.size()) ? name[i] : 0xA0;
    entry[30] = static_cast<uint8_t>(blocks & 0xFF);
    entry[31] = static_cast<uint8_t>(blocks >> 8);
}

// Adds a closed file of `type` (1 SEQ, 2 PRG, 3 USR) in the next free
// sectors and the next directory slot; answers its chain.
inline std::vector<Location> addFile(Image& image, const std::vector<uint8_t>& name, const std::vector<uint8_t>& data,
                                     uint8_t type = 2) {
    const size_t blocks = data.empty() ? 1 : (data.size() + 253) / 254;
    std::vector<Location> chain;
    for (size_t i = 0; i < blocks; ++i) chain.push_back(allocate(image));
    writeChain(image, chain, data);
    setEntry(image, image.nextEntry++, static_cast<uint8_t>(0x80 | type), chain[0], name, static_cast<int>(blocks));
    return chain;
}

inline std::vector<uint8_t> noise(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    uint32_t state = seed;
    for (uint8_t& byte : out) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

// What the model reads from an image of any bytes.
struct File {
    std::vector<uint8_t> name;  // the 16 bytes as stored
    int type = 0;
    bool closed = false;
    int blocks = 0;
    int track = 0;
    int sector = 0;
    bool readable = false;
    std::vector<uint8_t> data;
};

struct Listing {
    std::vector<File> files;
    bool complete = false;
};

struct Reader {
    const uint8_t* bytes;
    size_t size;
    int tracks = 0;
    int sectors = 0;
    bool errorBytes = false;

    Reader(const uint8_t* b, size_t n) : bytes(b), size(n) {
        if (n > 197376) return;
        tracks = n >= 196608 ? 40 : 35;
        sectors = sectorCount(tracks);
        errorBytes = n == 175531 || n == 197376;
    }

    // The sector's bytes, or null when it cannot be read.
    const uint8_t* read(int track, int sector) const {
        if (tracks == 0 || track < 1 || track > tracks || sector < 0 || sector >= sectorsOn(track)) return nullptr;
        const size_t index = sectorIndex(track, sector);
        if ((index + 1) * SectorBytes > size) return nullptr;
        if (errorBytes) {
            const uint8_t code = bytes[sectors * SectorBytes + index];
            if (code > 1) return nullptr;
        }
        return bytes + index * SectorBytes;
    }

    bool chain(int track, int sector, std::vector<uint8_t>& data) const {
        std::set<int> seen;
        data.clear();
        for (;;) {
            const uint8_t* s = read(track, sector);
            if (s == nullptr || !seen.insert(sectorIndex(track, sector)).second) return false;
            if (s[0] == 0) {
                if (s[1] == 0) return false;
                data.insert(data.end(), s + 2, s + 2 + (s[1] - 1));
                return true;
            }
            data.insert(data.end(), s + 2, s + 256);
            track = s[0];
            sector = s[1];
        }
    }

    Listing list() const {
        Listing listing;
        std::set<int> seen;
        int track = 18, sector = 1;
        for (;;) {
            const uint8_t* s = read(track, sector);
            if (s == nullptr || !seen.insert(sectorIndex(track, sector)).second) return listing;
            for (int slot = 0; slot < 8; ++slot) {
                const uint8_t* e = s + slot * 32;
                const int type = e[2] & 0x0F;
                if (type < 1 || type > 3) continue;
                File file;
                file.name.assign(e + 5, e + 21);
                file.type = type;
                file.closed = (e[2] & 0x80) != 0;
                file.blocks = e[30] | e[31] << 8;
                file.track = e[3];
                file.sector = e[4];
                file.readable = chain(file.track, file.sector, file.data);
                if (!file.readable) file.data.clear();
                listing.files.push_back(file);
            }
            if (s[0] == 0) {
                listing.complete = true;
                return listing;
            }
            track = s[0];
            sector = s[1];
        }
    }
};

}  // namespace diskmodel
