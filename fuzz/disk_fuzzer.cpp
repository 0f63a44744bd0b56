// Fuzz target: the disk image reader on images made from the input, each
// listing and file compared with the disk model's reader
// (tests/kit/disk_model.h).
//
// The input describes an image, so that mutations land in the sectors that
// steer the reader rather than anywhere in 175 KiB:
//   byte 0   bits 0-1 the shape (35 tracks, 35 with error bytes, 40, 40 with
//            error bytes), bit 2 the image cut, bits 3-7 the entries the
//            caller has room for (0, 5, ..., 155);
//   bytes 1-2 for a cut image: its length as a fraction of the whole (/65536);
//   then records: a number (two bytes, low first, taken modulo the sectors
//            + 3) and up to 256 bytes written, on a zeroed image, to that
//            sector or, for the sectors + k, to the k-th 256 error bytes.
// The image is then copied into an allocation of exactly its size, so that
// AddressSanitizer reports any read past its end.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "disk/d64.h"
#include "tests/kit/disk_model.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr uint32_t WholeSizes[4] = {DiskImageBytes35, DiskImageBytes35Errors, DiskImageBytes40, DiskImageBytes40Errors};
constexpr uint32_t MostEntries = 31 * 5;
// The chunks of 256 bytes the error bytes of the largest disk take.
constexpr uint32_t ErrorChunks = DiskSectors40 / DiskSectorBytes;

DiskEntry Entries[MostEntries + 1];
uint8_t Buffer[DiskLongestFile + 1];
constexpr uint8_t Guard = 0xA5;

std::vector<uint8_t> imageFrom(const uint8_t* data, size_t size) {
    const uint8_t shape = data[0];
    const uint32_t whole = WholeSizes[shape & 3];
    const bool errorBytes = (shape & 3) == 1 || (shape & 3) == 3;
    const uint32_t sectors = (shape & 3) < 2 ? DiskSectors35 : DiskSectors40;
    std::vector<uint8_t> image(whole, 0);
    size_t at = 1;
    uint32_t length = whole;
    if (shape & 4) {
        const uint32_t fraction = at + 2 <= size ? static_cast<uint32_t>(data[at] | data[at + 1] << 8) : 0;
        length = static_cast<uint32_t>((static_cast<uint64_t>(whole) * fraction) >> 16);
        at += 2;
    }
    while (at + 2 <= size) {
        const uint32_t number = static_cast<uint32_t>(data[at] | data[at + 1] << 8) % (sectors + ErrorChunks);
        at += 2;
        const size_t count = size - at < DiskSectorBytes ? size - at : DiskSectorBytes;
        const size_t start = static_cast<size_t>(number) * DiskSectorBytes;
        const size_t room = number < sectors ? DiskSectorBytes : errorBytes ? sectors * 257 - start : 0;
        for (size_t i = 0; i < count && i < room; ++i) image[start + i] = data[at + i];
        at += count;
    }
    image.resize(length);
    return image;
}

bool validUtf8(const char* text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    while (*bytes) {
        const uint8_t lead = *bytes++;
        const int follow = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                         : lead >= 0xF0 && lead < 0xF5                ? 3
                                                                      : -1;
        if (follow < 0) return false;
        for (int i = 0; i < follow; ++i) {
            if ((*bytes++ & 0xC0) != 0x80) return false;
        }
    }
    return true;
}

void checkName(const DiskName& name) {
    check(name.length <= DiskNameBytes, "a name longer than 16 bytes");
    for (uint32_t i = 0; i < name.length; ++i) check(name.petscii[i] != 0xA0, "a name that goes past its padding");
    check(name.length == DiskNameBytes || name.petscii[name.length] == 0xA0, "a name cut before its padding");
    char text[DiskNameTextBytes];
    const uint32_t length = petsciiToUtf8(name.petscii, name.length, text);
    check(length < DiskNameTextBytes && std::strcmp(text, name.text) == 0, "a name's text is not its bytes'");
    check(validUtf8(name.text), "a name that is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> made = imageFrom(data, size);
    const uint32_t length = static_cast<uint32_t>(made.size());
    uint8_t* bytes = length == 0 ? nullptr : static_cast<uint8_t*>(std::malloc(length));
    if (length != 0) std::memcpy(bytes, made.data(), length);

    const uint32_t capacity = (data[0] >> 3) * 5u;
    std::memset(&Entries[capacity], Guard, sizeof(DiskEntry));
    const DiskImage image = diskImage(bytes, length);
    const DiskListing listing = listDisk(image, Entries, capacity);
    const uint8_t* guard = reinterpret_cast<const uint8_t*>(&Entries[capacity]);
    for (size_t i = 0; i < sizeof(DiskEntry); ++i) check(guard[i] == Guard, "an entry written past the room");

    const diskmodel::Listing model = diskmodel::Reader(bytes, length).list();
    check(listing.complete == model.complete, "directory read to its end, or not, unlike the model");
    check(listing.files == model.files.size(), "files counted unlike the model");
    check(listing.stored == (listing.files < capacity ? listing.files : capacity), "entries stored beyond the room");
    checkName(listing.diskName);

    for (uint32_t i = 0; i < listing.stored; ++i) {
        const DiskEntry& entry = Entries[i];
        const diskmodel::File& file = model.files[i];
        checkName(entry.name);
        check(std::memcmp(entry.name.petscii, file.name.data(), DiskNameBytes) == 0, "name bytes unlike the model");
        check(static_cast<int>(entry.type) == file.type && entry.closed == file.closed, "type unlike the model");
        check(entry.blocks == file.blocks && entry.track == file.track && entry.sector == file.sector,
              "blocks or first sector unlike the model");
        check(entry.readable == file.readable && entry.bytes == file.data.size(), "readable or length unlike the model");

        // Read into a buffer as large as the file or, for odd entries, half
        // as large; the byte after the room must stay.
        const uint32_t room = i % 2 == 0 ? entry.bytes : entry.bytes / 2;
        Buffer[room] = Guard;
        const DiskFileRead read = readDiskFile(image, entry.track, entry.sector, Buffer, room);
        check(Buffer[room] == Guard, "a file read past the buffer");
        if (!file.readable) {
            check(read.result == DiskReadResult::CannotRead && read.length == 0 && read.stored == 0,
                  "a damaged chain read");
            continue;
        }
        check(read.length == file.data.size(), "file length unlike the model");
        check(read.result == (room < read.length ? DiskReadResult::Truncated : DiskReadResult::Read),
              "read result unlike the room");
        check(read.stored == room, "stored bytes unlike the room");
        check(read.stored == 0 || std::memcmp(Buffer, file.data.data(), read.stored) == 0, "file bytes unlike the model");
    }
    std::free(bytes);
    return 0;
}
