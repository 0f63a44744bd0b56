// The disk image reader's listing of one image, for the disk tests:
//   disk_list IMAGE [FOLDER]
// prints the image's shape, the disk's name and whether the directory was
// read to its end, then one line per listed file (all as hexadecimal bytes
// where a name is concerned); with FOLDER, each readable file's bytes go to
// FOLDER/<its number in the listing>. Status 0, or 1 when IMAGE or a file
// of FOLDER cannot be read or written.
#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/d64.h"

namespace {

void printHex(const uint8_t* bytes, uint32_t count) {
    if (count == 0) std::printf("-");
    for (uint32_t i = 0; i < count; ++i) std::printf("%02x", bytes[i]);
}

const char* kindName(DiskImageKind kind) {
    return kind == DiskImageKind::Whole ? "whole" : kind == DiskImageKind::Cut ? "cut" : "not-disk";
}

const char* typeName(DiskFileType type) {
    return type == DiskFileType::Seq ? "SEQ" : type == DiskFileType::Prg ? "PRG" : "USR";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: disk_list IMAGE [FOLDER]\n");
        return 1;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(in);

    const DiskImage image = diskImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    static DiskEntry entries[1024];
    const DiskListing listing = listDisk(image, entries, 1024);
    std::printf("shape %s %u %d %u\n", kindName(image.shape.kind), image.shape.tracks, image.shape.errorBytes ? 1 : 0,
                image.shape.present);
    std::printf("disk ");
    printHex(reinterpret_cast<const uint8_t*>(listing.diskName.text), static_cast<uint32_t>(std::strlen(listing.diskName.text)));
    std::printf(" %s %u\n", listing.complete ? "complete" : "incomplete", listing.files);
    static uint8_t file[DiskLongestFile];
    for (uint32_t i = 0; i < listing.stored; ++i) {
        const DiskEntry& e = entries[i];
        std::printf("file %u %s %d %u %u %u %d %u ", i, typeName(e.type), e.closed ? 1 : 0, e.blocks, e.track, e.sector,
                    e.readable ? 1 : 0, e.bytes);
        printHex(e.name.petscii, e.name.length);
        std::printf(" ");
        printHex(reinterpret_cast<const uint8_t*>(e.name.text), static_cast<uint32_t>(std::strlen(e.name.text)));
        std::printf("\n");
        if (argc == 3 && e.readable) {
            const DiskFileRead read = readDiskFile(image, e.track, e.sector, file, sizeof file);
            if (read.result != DiskReadResult::Read) return 1;
            char path[4096];
            std::snprintf(path, sizeof path, "%s/%u", argv[2], i);
            std::FILE* out = std::fopen(path, "wb");
            if (out == nullptr) return 1;
            const bool written = std::fwrite(file, 1, read.stored, out) == read.stored;
            if (std::fclose(out) != 0 || !written) return 1;
        }
    }
    return 0;
}
