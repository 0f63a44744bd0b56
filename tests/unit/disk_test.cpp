// The disk image reader on images the test model writes: shapes by size,
// names from PETSCII, the directory's files and their bytes, and a table of
// damaged images, each listing compared with the model's reader too.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "disk/d64.h"
#include "tests/kit/disk_model.h"

namespace {

using diskmodel::Location;

std::string textOf(const uint8_t* bytes, uint32_t count) {
    char text[4 * 64 + 1];
    const uint32_t length = petsciiToUtf8(bytes, count, text);
    EXPECT_EQ(std::strlen(text), length);
    return std::string(text, length);
}

TEST(DiskShape, FromTheSizeAlone) {
    const struct {
        uint32_t size;
        DiskImageKind kind;
        uint8_t tracks;
        bool errorBytes;
        uint16_t present;
    } rows[] = {
        {174848, DiskImageKind::Whole, 35, false, 683},
        {175531, DiskImageKind::Whole, 35, true, 683},
        {196608, DiskImageKind::Whole, 40, false, 768},
        {197376, DiskImageKind::Whole, 40, true, 768},
        {0, DiskImageKind::Cut, 35, false, 0},
        {255, DiskImageKind::Cut, 35, false, 0},
        {100000, DiskImageKind::Cut, 35, false, 390},
        {174847, DiskImageKind::Cut, 35, false, 682},
        {175000, DiskImageKind::Cut, 35, false, 683},  // a cut block of error bytes is not read
        {180000, DiskImageKind::Cut, 35, false, 683},
        {196607, DiskImageKind::Cut, 35, false, 683},
        {197000, DiskImageKind::Cut, 40, false, 768},
        {197377, DiskImageKind::NotDiskImage, 0, false, 0},
        {1000000, DiskImageKind::NotDiskImage, 0, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        const DiskShape shape = diskShape(row.size);
        EXPECT_EQ(shape.kind, row.kind);
        EXPECT_EQ(shape.tracks, row.tracks);
        EXPECT_EQ(shape.errorBytes, row.errorBytes);
        EXPECT_EQ(shape.present, row.present);
        EXPECT_EQ(shape.sectors, row.tracks == 0 ? 0 : diskmodel::sectorCount(row.tracks));
    }
}

TEST(DiskShape, SectorsOnEachTrackAsTheModelCounts) {
    for (int track = 0; track <= 42; ++track) {
        EXPECT_EQ(diskSectorsOnTrack(static_cast<uint8_t>(track)), diskmodel::sectorsOn(track)) << track;
    }
}

TEST(Petscii, CharactersOfTheUpperCaseAndGraphicsSet) {
    const struct {
        std::vector<uint8_t> bytes;
        const char* text;
    } rows[] = {
        {{'P', 'I', 'C', '.', 'F', 'L', 'I'}, "PIC.FLI"},
        {{' ', '!', '0', '9', ':', '?', '@', 'A', 'Z', '[', ']'}, " !09:?@AZ[]"},
        {{0x5C, 0x5E, 0x5F}, "£↑←"},
        {{0x60, 0xC0}, "──"},
        {{0x61, 0xC1, 0x73, 0x78, 0x7A}, "♠♠♥♣♦"},
        {{0x7E, 0xDE, 0xFF}, "πππ"},
        {{0x6C, 0xCC}, "\U0001FB7C\U0001FB7C"},
        {{0xA0, 0xE0}, "\u00A0\u00A0"},
        {{0xA6, 0xE6, 0xBF, 0xFE}, "▒▒▚▘"},
        // Control codes as the C64 lists them: the characters 0x40 above, reversed.
        {{0x00, 0x0D, 0x1C, 0x1F, 0x80, 0x81, 0x9E, 0x9F}, "@M£←─♠π◥"},
        {{}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(textOf(row.bytes.data(), static_cast<uint32_t>(row.bytes.size())), row.text);
    }
}

TEST(Petscii, EveryByteIsOneCharacterAndTheRangesThatShowAlikeAgree) {
    for (int byte = 0; byte < 256; ++byte) {
        const uint8_t b = static_cast<uint8_t>(byte);
        const std::string text = textOf(&b, 1);
        ASSERT_FALSE(text.empty()) << byte;
        // One UTF-8 sequence: its lead byte gives its length.
        const uint8_t lead = static_cast<uint8_t>(text[0]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        EXPECT_EQ(text.size(), length) << byte;
        if (byte >= 0xC0 && byte <= 0xDF) {
            const uint8_t low = static_cast<uint8_t>(byte - 0x60);
            EXPECT_EQ(text, textOf(&low, 1)) << byte;
        }
        if (byte < 0x20 || (byte >= 0x80 && byte <= 0x9F)) {
            const uint8_t shown = static_cast<uint8_t>(byte + 0x40);
            EXPECT_EQ(text, textOf(&shown, 1)) << byte;
        }
        if (byte >= 0xE0 && byte <= 0xFE) {
            const uint8_t high = static_cast<uint8_t>(byte - 0x40);
            EXPECT_EQ(text, textOf(&high, 1)) << byte;
        }
    }
}

// The listing of `bytes` by the reader (room for `capacity` entries).
struct Read {
    DiskListing listing;
    std::vector<DiskEntry> entries;
};

Read readListing(const std::vector<uint8_t>& bytes, uint32_t capacity = 300) {
    Read read;
    read.entries.resize(capacity + 1);
    std::memset(read.entries.data(), 0x5A, sizeof(DiskEntry) * read.entries.size());
    const DiskImage image = diskImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    read.listing = listDisk(image, read.entries.data(), capacity);
    const uint8_t* guard = reinterpret_cast<const uint8_t*>(&read.entries[capacity]);
    for (size_t i = 0; i < sizeof(DiskEntry); ++i) EXPECT_EQ(guard[i], 0x5A) << "an entry written past the capacity";
    read.entries.resize(read.listing.stored);
    return read;
}

std::vector<uint8_t> fileBytes(const std::vector<uint8_t>& bytes, const DiskEntry& entry, DiskFileRead& result) {
    std::vector<uint8_t> buffer(DiskLongestFile);
    const DiskImage image = diskImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    result = readDiskFile(image, entry.track, entry.sector, buffer.data(), static_cast<uint32_t>(buffer.size()));
    buffer.resize(result.stored);
    return buffer;
}

// The reader's listing and files against the model reader's, entry by entry.
void expectAsTheModelReads(const std::vector<uint8_t>& bytes, const Read& read) {
    const diskmodel::Listing model = diskmodel::Reader(bytes.data(), bytes.size()).list();
    EXPECT_EQ(read.listing.complete, model.complete);
    ASSERT_EQ(read.listing.files, model.files.size());
    ASSERT_EQ(read.entries.size(), model.files.size());
    for (size_t i = 0; i < model.files.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        const DiskEntry& entry = read.entries[i];
        const diskmodel::File& file = model.files[i];
        EXPECT_EQ(std::vector<uint8_t>(entry.name.petscii, entry.name.petscii + 16), file.name);
        EXPECT_EQ(static_cast<int>(entry.type), file.type);
        EXPECT_EQ(entry.closed, file.closed);
        EXPECT_EQ(entry.blocks, file.blocks);
        EXPECT_EQ(entry.track, file.track);
        EXPECT_EQ(entry.sector, file.sector);
        EXPECT_EQ(entry.readable, file.readable);
        EXPECT_EQ(entry.bytes, file.data.size());
        DiskFileRead result{};
        const std::vector<uint8_t> data = fileBytes(bytes, entry, result);
        EXPECT_EQ(result.result, file.readable ? DiskReadResult::Read : DiskReadResult::CannotRead);
        EXPECT_EQ(result.length, file.data.size());
        EXPECT_EQ(data, file.data);
    }
}

std::vector<uint8_t> nameOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(DiskListing, EveryShapeListsItsFilesWithTheirBytes) {
    const struct {
        int tracks;
        bool errorBytes;
    } shapes[] = {{35, false}, {35, true}, {40, false}, {40, true}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.tracks << " tracks, error bytes " << shape.errorBytes);
        diskmodel::Image image = diskmodel::blank(shape.tracks, shape.errorBytes, "PICTURES");
        const std::vector<uint8_t> one = diskmodel::noise(17218, 1);
        const std::vector<uint8_t> two = diskmodel::noise(254, 2);
        const std::vector<uint8_t> three = diskmodel::noise(255, 3);
        diskmodel::addFile(image, nameOf("ONE.FLI"), one, 2);
        diskmodel::addFile(image, nameOf("TWO"), two, 1);
        diskmodel::addFile(image, nameOf("SIXTEEN CHARS 16"), three, 3);
        // A file on the last track, where only a 40-track disk has it.
        const Location last{shape.tracks, 16};
        diskmodel::writeChain(image, {last}, nameOf("end"));
        diskmodel::setEntry(image, 3, 0x82, last, nameOf("LAST"), 1);

        const Read read = readListing(image.bytes);
        EXPECT_STREQ(read.listing.diskName.text, "PICTURES");
        EXPECT_EQ(read.listing.diskName.length, 8);
        EXPECT_TRUE(read.listing.complete);
        ASSERT_EQ(read.listing.files, 4u);
        const char* names[] = {"ONE.FLI", "TWO", "SIXTEEN CHARS 16", "LAST"};
        const DiskFileType types[] = {DiskFileType::Prg, DiskFileType::Seq, DiskFileType::Usr, DiskFileType::Prg};
        const uint32_t lengths[] = {17218, 254, 255, 3};
        const uint16_t blocks[] = {68, 1, 2, 1};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_STREQ(read.entries[i].name.text, names[i]);
            EXPECT_EQ(read.entries[i].name.length, std::strlen(names[i]));
            EXPECT_EQ(read.entries[i].type, types[i]);
            EXPECT_TRUE(read.entries[i].closed);
            EXPECT_TRUE(read.entries[i].readable);
            EXPECT_EQ(read.entries[i].bytes, lengths[i]);
            EXPECT_EQ(read.entries[i].blocks, blocks[i]);
        }
        DiskFileRead result{};
        EXPECT_EQ(fileBytes(image.bytes, read.entries[0], result), one);
        EXPECT_EQ(result.result, DiskReadResult::Read);
        expectAsTheModelReads(image.bytes, read);
    }
}

TEST(DiskListing, OnlySeqPrgAndUsrEntriesAreListed) {
    const struct {
        uint8_t type;
        bool listed;
        bool closed;
    } rows[] = {
        {0x00, false, false},  // scratched
        {0x80, false, true},   // DEL
        {0x81, true, true},    // SEQ
        {0x82, true, true},    // PRG
        {0x83, true, true},    // USR
        {0x84, false, true},   // REL
        {0x85, false, true},   // no type of the drive
        {0x8F, false, true},
        {0x02, true, false},   // PRG left open
        {0xC2, true, true},    // PRG locked
        {0xA3, true, true},    // USR with the save-with-replace bit
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.type));
        diskmodel::Image image = diskmodel::blank();
        const std::vector<Location> chain = diskmodel::addFile(image, nameOf("FILE"), nameOf("data"));
        diskmodel::setEntry(image, 0, row.type, chain[0], nameOf("FILE"), 1);
        const Read read = readListing(image.bytes);
        ASSERT_EQ(read.listing.files, row.listed ? 1u : 0u);
        if (row.listed) {
            EXPECT_EQ(static_cast<uint8_t>(read.entries[0].type), row.type & 0x0F);
            EXPECT_EQ(read.entries[0].closed, row.closed);
        }
        expectAsTheModelReads(image.bytes, read);
    }
}

TEST(DiskListing, NamesEndAtTheirFirstShiftedSpace) {
    const struct {
        std::vector<uint8_t> stored;
        uint8_t length;
        const char* text;
    } rows[] = {
        {nameOf("PIC"), 3, "PIC"},
        {{'A', 0xA0, 'B'}, 1, "A"},
        {{0xA0}, 0, ""},
        {{'A', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 16, "A               "},
        {{'A', 0xE0, 'B'}, 3, "A\u00A0B"},  // the other code of the no-break space is no padding
        {{0x41, 0xC1, 0x5C, 0x31}, 4, "A♠£1"},
        {nameOf("0123456789ABCDEF"), 16, "0123456789ABCDEF"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        diskmodel::Image image = diskmodel::blank();
        diskmodel::addFile(image, row.stored, nameOf("x"));
        const Read read = readListing(image.bytes);
        ASSERT_EQ(read.listing.stored, 1u);
        EXPECT_EQ(read.entries[0].name.length, row.length);
        EXPECT_STREQ(read.entries[0].name.text, row.text);
    }
}

// A damaged image: a change to a base disk of three files (A one sector, B
// three, C two at the start of track 30) and what the listing must show.
struct Damage {
    const char* name;
    std::function<void(diskmodel::Image&, const std::vector<std::vector<Location>>&)> change;
    bool complete;
    std::vector<bool> readable;  // per listed file
};

TEST(DiskListing, DamagedImagesListWhatCanBeRead) {
    using Chains = std::vector<std::vector<Location>>;
    auto link = [](diskmodel::Image& image, Location from, int track, int sector) {
        uint8_t* bytes = image.sector(from.track, from.sector);
        bytes[0] = static_cast<uint8_t>(track);
        bytes[1] = static_cast<uint8_t>(sector);
    };
    const Damage rows[] = {
        {"nothing", [](diskmodel::Image&, const Chains&) {}, true, {true, true, true}},
        {"chain loops to its start",
         [&](diskmodel::Image& i, const Chains& c) { link(i, c[1][2], c[1][0].track, c[1][0].sector); }, true,
         {true, false, true}},
        {"chain links to itself",
         [&](diskmodel::Image& i, const Chains& c) { link(i, c[1][1], c[1][1].track, c[1][1].sector); }, true,
         {true, false, true}},
        {"chain into another file's end",
         [&](diskmodel::Image& i, const Chains& c) { link(i, c[1][0], c[0][0].track, c[0][0].sector); }, true,
         {true, true, true}},
        {"chain past the last track", [&](diskmodel::Image& i, const Chains& c) { link(i, c[1][0], 36, 0); }, true,
         {true, false, true}},
        {"chain to track 255", [&](diskmodel::Image& i, const Chains& c) { link(i, c[1][0], 255, 0); }, true,
         {true, false, true}},
        {"chain past the track's sectors", [&](diskmodel::Image& i, const Chains& c) { link(i, c[1][0], 1, 21); },
         true, {true, false, true}},
        {"chain past the sectors of track 31", [&](diskmodel::Image& i, const Chains& c) { link(i, c[1][0], 31, 17); },
         true, {true, false, true}},
        {"last-byte index 0", [&](diskmodel::Image& i, const Chains& c) { link(i, c[1][2], 0, 0); }, true,
         {true, false, true}},
        {"last-byte index 1: no bytes from the sector",
         [&](diskmodel::Image& i, const Chains& c) { link(i, c[1][2], 0, 1); }, true, {true, true, true}},
        {"file starting at track 0",
         [](diskmodel::Image& i, const Chains&) { diskmodel::entryAt(i, 0)[3] = 0; }, true, {false, true, true}},
        {"file starting outside the disk",
         [](diskmodel::Image& i, const Chains&) { diskmodel::entryAt(i, 0)[3] = 40; }, true, {false, true, true}},
        {"image cut before track 30", [](diskmodel::Image& i, const Chains&) {
             i.bytes.resize(diskmodel::sectorIndex(30, 0) * 256); }, true, {true, true, false}},
        {"image cut inside C's last sector", [](diskmodel::Image& i, const Chains&) {
             i.bytes.resize(diskmodel::sectorIndex(30, 1) * 256 + 100); }, true, {true, true, false}},
        {"image cut after C", [](diskmodel::Image& i, const Chains&) {
             i.bytes.resize(diskmodel::sectorIndex(30, 2) * 256); }, true, {true, true, true}},
        {"image cut before the directory", [](diskmodel::Image& i, const Chains&) {
             i.bytes.resize(diskmodel::sectorIndex(18, 1) * 256); }, false, {}},
        {"empty image", [](diskmodel::Image& i, const Chains&) { i.bytes.clear(); }, false, {}},
        {"directory loops",
         [&](diskmodel::Image& i, const Chains&) {
             diskmodel::entryAt(i, 8);  // a second directory sector, 18/2
             link(i, Location{18, 2}, 18, 1);
         },
         false, {true, true, true}},
        {"directory links to itself", [&](diskmodel::Image& i, const Chains&) { link(i, Location{18, 1}, 18, 1); },
         false, {true, true, true}},
        {"directory links outside the disk", [&](diskmodel::Image& i, const Chains&) { link(i, Location{18, 1}, 18, 19); },
         false, {true, true, true}},
        {"directory goes on to another track",
         [&](diskmodel::Image& i, const Chains& c) {
             link(i, Location{18, 1}, 20, 5);
             uint8_t* more = i.sector(20, 5);
             std::memset(more, 0, 256);
             more[1] = 0xFF;
             more[2] = 0x81;
             more[3] = static_cast<uint8_t>(c[0][0].track);
             more[4] = static_cast<uint8_t>(c[0][0].sector);
             std::memset(more + 5, 0xA0, 16);
             more[5] = 'D';
         },
         true, {true, true, true, true}},
    };
    for (const Damage& row : rows) {
        SCOPED_TRACE(row.name);
        diskmodel::Image image = diskmodel::blank();
        Chains chains;
        chains.push_back(diskmodel::addFile(image, nameOf("A"), diskmodel::noise(200, 4)));
        chains.push_back(diskmodel::addFile(image, nameOf("B"), diskmodel::noise(700, 5)));
        const std::vector<Location> c = {{30, 0}, {30, 1}};
        diskmodel::writeChain(image, c, diskmodel::noise(300, 6));
        diskmodel::setEntry(image, 2, 0x82, c[0], nameOf("C"), 2);
        chains.push_back(c);
        row.change(image, chains);

        const Read read = readListing(image.bytes);
        EXPECT_EQ(read.listing.complete, row.complete);
        ASSERT_EQ(read.listing.files, row.readable.size());
        for (size_t i = 0; i < row.readable.size(); ++i) {
            EXPECT_EQ(read.entries[i].readable, row.readable[i]) << "entry " << i;
            if (!read.entries[i].readable) {
                EXPECT_EQ(read.entries[i].bytes, 0u);
            }
        }
        expectAsTheModelReads(image.bytes, read);
    }
}

TEST(DiskListing, ErrorBytesMarkSectorsThatCannotBeRead) {
    const struct {
        const char* name;
        Location bad;
        uint8_t code;
        bool complete;
        std::vector<bool> readable;
    } rows[] = {
        {"a sector of B, code 5", {1, 2}, 0x05, true, {true, false}},
        {"a sector of B, code 0 (read well)", {1, 2}, 0x00, true, {true, true}},
        {"a sector of B, code 1 (read well)", {1, 2}, 0x01, true, {true, true}},
        {"the first directory sector", {18, 1}, 0x02, false, {}},
        {"the disk's header only", {18, 0}, 0x0B, true, {true, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        diskmodel::Image image = diskmodel::blank(35, true, "ERRORS");
        diskmodel::addFile(image, nameOf("A"), diskmodel::noise(100, 7));
        diskmodel::addFile(image, nameOf("B"), diskmodel::noise(600, 8));
        image.error(row.bad.track, row.bad.sector) = row.code;
        const Read read = readListing(image.bytes);
        EXPECT_EQ(read.listing.complete, row.complete);
        EXPECT_STREQ(read.listing.diskName.text, row.bad.sector == 0 ? "" : "ERRORS");
        ASSERT_EQ(read.listing.files, row.readable.size());
        for (size_t i = 0; i < row.readable.size(); ++i) EXPECT_EQ(read.entries[i].readable, row.readable[i]) << i;
        expectAsTheModelReads(image.bytes, read);
    }
}

TEST(DiskListing, AChainThroughEverySectorButTheDirectoryReadsWhole) {
    for (int tracks : {35, 40}) {
        SCOPED_TRACE(tracks);
        diskmodel::Image image = diskmodel::blank(tracks);
        const int sectors = diskmodel::sectorCount(tracks) - diskmodel::sectorsOn(18);
        const std::vector<uint8_t> data = diskmodel::noise(static_cast<size_t>(sectors) * 254, 9);
        diskmodel::addFile(image, nameOf("ALL"), data);
        const Read read = readListing(image.bytes);
        ASSERT_EQ(read.listing.files, 1u);
        EXPECT_TRUE(read.entries[0].readable);
        EXPECT_EQ(read.entries[0].bytes, data.size());
        expectAsTheModelReads(image.bytes, read);
    }
}

TEST(DiskListing, EntriesPastTheCapacityAreCountedNotWritten) {
    diskmodel::Image image = diskmodel::blank();
    for (int i = 0; i < 20; ++i) diskmodel::addFile(image, nameOf("F" + std::to_string(i)), diskmodel::noise(10, i));
    for (uint32_t capacity : {0u, 1u, 7u, 8u, 19u, 20u, 21u}) {
        SCOPED_TRACE(capacity);
        const Read read = readListing(image.bytes, capacity);
        EXPECT_EQ(read.listing.files, 20u);
        EXPECT_EQ(read.listing.stored, capacity < 20 ? capacity : 20u);
        EXPECT_TRUE(read.listing.complete);
        for (uint32_t i = 0; i < read.listing.stored; ++i) {
            EXPECT_EQ(read.entries[i].name.text, "F" + std::to_string(i));
        }
    }
}

TEST(DiskListing, ANotDiskImageListsNothing) {
    const std::vector<uint8_t> bytes(DiskImageBytes40Errors + 1, 0);
    const Read read = readListing(bytes);
    EXPECT_EQ(read.listing.files, 0u);
    EXPECT_FALSE(read.listing.complete);
    EXPECT_STREQ(read.listing.diskName.text, "");
}

TEST(DiskFile, ReadIntoBuffersOfEverySize) {
    diskmodel::Image image = diskmodel::blank();
    const std::vector<uint8_t> data = diskmodel::noise(600, 10);
    const std::vector<Location> chain = diskmodel::addFile(image, nameOf("F"), data);
    const DiskImage disk = diskImage(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
    const struct {
        uint32_t capacity;
        DiskReadResult result;
    } rows[] = {
        {0, DiskReadResult::Truncated},   {1, DiskReadResult::Truncated}, {254, DiskReadResult::Truncated},
        {599, DiskReadResult::Truncated}, {600, DiskReadResult::Read},    {601, DiskReadResult::Read},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.capacity);
        std::vector<uint8_t> buffer(row.capacity + 16, 0xEE);
        const DiskFileRead read = readDiskFile(disk, static_cast<uint8_t>(chain[0].track),
                                               static_cast<uint8_t>(chain[0].sector), buffer.data(), row.capacity);
        EXPECT_EQ(read.result, row.result);
        EXPECT_EQ(read.length, 600u);
        const uint32_t stored = row.capacity < 600 ? row.capacity : 600;
        EXPECT_EQ(read.stored, stored);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + stored, buffer.begin()));
        for (size_t i = stored; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " written";
    }
}

TEST(DiskFile, ADamagedChainLeavesTheBufferAsItWas) {
    diskmodel::Image image = diskmodel::blank();
    const std::vector<Location> chain = diskmodel::addFile(image, nameOf("F"), diskmodel::noise(600, 11));
    image.sector(chain[2].track, chain[2].sector)[0] = static_cast<uint8_t>(chain[0].track);
    image.sector(chain[2].track, chain[2].sector)[1] = static_cast<uint8_t>(chain[0].sector);
    const DiskImage disk = diskImage(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
    std::vector<uint8_t> buffer(1000, 0xEE);
    const DiskFileRead read = readDiskFile(disk, static_cast<uint8_t>(chain[0].track),
                                           static_cast<uint8_t>(chain[0].sector), buffer.data(), 1000);
    EXPECT_EQ(read.result, DiskReadResult::CannotRead);
    EXPECT_EQ(read.length, 0u);
    EXPECT_EQ(read.stored, 0u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(1000, 0xEE));
}

}  // namespace
