// The F10 snapshot: the BMP file byte for byte, its name, and the safe write.
#include <algorithm>
#include <cstring>

#include "app/command_line.h"
#include "decode/picture.h"
#include "palette/palette.h"
#include "snapshot/bmp.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;

// The 54 header bytes of a 320 x 200, 8-bit, bottom-up BMP with 256 colours.
const std::vector<uint8_t> ExpectedHeader = {
    'B',  'M',                    // signature
    0x36, 0xFE, 0x00, 0x00,       // file size 65078
    0x00, 0x00, 0x00, 0x00,       // reserved, reserved
    0x36, 0x04, 0x00, 0x00,       // pixel data at 1078
    0x28, 0x00, 0x00, 0x00,       // information header of 40 bytes
    0x40, 0x01, 0x00, 0x00,       // width 320
    0xC8, 0x00, 0x00, 0x00,       // height 200, rows bottom-up
    0x01, 0x00,                   // one plane
    0x08, 0x00,                   // 8 bits per pixel
    0x00, 0x00, 0x00, 0x00,       // no compression
    0x00, 0xFA, 0x00, 0x00,       // 64000 bytes of pixels
    0x00, 0x00, 0x00, 0x00,       // horizontal resolution
    0x00, 0x00, 0x00, 0x00,       // vertical resolution
    0x00, 0x00, 0x00, 0x00,       // colours used: all
    0x00, 0x00, 0x00, 0x00,       // important colours: all
};

// A screen no flip, swap or shift leaves unchanged.
void paintScreen() {
    for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 320; ++x) ScreenMemory[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13 + x * y);
    }
}

// The screen's rows as the file stores them, row 199 first.
std::vector<uint8_t> rowsBottomUp() {
    std::vector<uint8_t> rows;
    for (uint32_t row = 200; row-- > 0;) rows.insert(rows.end(), ScreenMemory + row * 320, ScreenMemory + row * 320 + 320);
    return rows;
}

class Snapshot : public CoreTest {
protected:
    void prepare(const char* picture, uint8_t layout = 1, char mode = 'd') {
        std::strcpy(PictureName, picture);
        PictureLayout = layout;
        ColourMode = mode;
        setupPalette();
        paintScreen();
        machine.log.clear();
    }
    const std::vector<uint8_t>& file(const std::string& name) { return machine.files.at(name); }
};

TEST_F(Snapshot, FileIsHeaderColourTableAndRowsBottomUp) {
    prepare("PIC.FLI");
    saveSnapshot();
    const std::vector<uint8_t>& bmp = file("PIC.bmp");
    ASSERT_EQ(bmp.size(), 65078u);
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin(), bmp.begin() + 54), ExpectedHeader);
    for (unsigned n = 0; n < 256; ++n) {
        const uint8_t* entry = &bmp[54 + 4 * n];
        ASSERT_EQ(std::vector<uint8_t>(entry, entry + 4),
                  (std::vector<uint8_t>{BmpPalette[n][2], BmpPalette[n][1], BmpPalette[n][0], 0}))
            << "entry " << n;
    }
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 62, bmp.begin() + 66), (std::vector<uint8_t>{0, 28, 136, 0}));
    EXPECT_TRUE(std::all_of(bmp.begin() + 118, bmp.begin() + 1078, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 1078, bmp.end()), rowsBottomUp());
    EXPECT_TRUE(std::equal(bmp.begin() + 1078, bmp.begin() + 1398, ScreenMemory + 199 * 320));
    EXPECT_TRUE(std::equal(bmp.begin() + 64758, bmp.end(), ScreenMemory));
    EXPECT_TRUE(std::equal(PictureBuffer, PictureBuffer + 320, ScreenMemory)) << "the row buffer ends with row 0";
}

TEST_F(Snapshot, MixedPaletteFillsTheWholeColourTable) {
    prepare("PIC.FP", 2, 'm');
    saveSnapshot();
    const std::vector<uint8_t>& bmp = file("PIC.bmp");
    ASSERT_EQ(bmp.size(), 65078u);
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 126, bmp.begin() + 130), (std::vector<uint8_t>{124, 140, 192, 0}));
    for (unsigned n = 0; n < 256; ++n) {
        ASSERT_EQ(bmp[54 + 4 * n], BmpPalette[n][2]);
        ASSERT_EQ(bmp[54 + 4 * n + 1], BmpPalette[n][1]);
        ASSERT_EQ(bmp[54 + 4 * n + 2], BmpPalette[n][0]);
        ASSERT_EQ(bmp[54 + 4 * n + 3], 0);
    }
}

TEST_F(Snapshot, WritesOnceForTheHeadThenOncePerRow) {
    prepare("PIC.FLI");
    saveSnapshot();
    std::vector<std::string> expected = {"speakerOn", "createFile PIC.$$$", "writeFile PIC.$$$ 1078"};
    expected.insert(expected.end(), 200, "writeFile PIC.$$$ 320");
    expected.insert(expected.end(), {"closeFile PIC.$$$", "replaceFile PIC.$$$ PIC.bmp", "speakerOff"});
    EXPECT_EQ(machine.log, expected);
    EXPECT_EQ(machine.screenRowReads, 200u);
    EXPECT_EQ(machine.speakerLevel, 0);
    EXPECT_EQ(machine.snapshotFailures, 0u);
    EXPECT_EQ(machine.files.count("PIC.$$$"), 0u);
}

TEST_F(Snapshot, RepeatedSnapshotsAreIdenticalAndReplaceAnOldFile) {
    prepare("PIC.FLI");
    machine.files["PIC.bmp"] = bytesOf("an older snapshot");
    saveSnapshot();
    const std::vector<uint8_t> first = file("PIC.bmp");
    saveSnapshot();
    saveSnapshot();
    EXPECT_EQ(first.size(), 65078u);
    EXPECT_EQ(file("PIC.bmp"), first);
    ASSERT_EQ(machine.replaced.size(), 3u);
    for (const auto& [name, bytes] : machine.replaced) EXPECT_EQ(bytes, first);
}

TEST_F(Snapshot, NameFollowsThePictureName) {
    const struct {
        std::string picture, snapshot;
    } cases[] = {
        {"PIC.FP", "PIC.bmp"},
        {"pic.fli", "pic.bmp"},
        {"X.Y.Z", "X.bmp"},
        {"A:PIC.FLI", "A:PIC.bmp"},
        {"ABCDEFGH.FLI", "ABCDEFGH.bmp"},
        {"PIC.", "PIC.bmp"},
        {"PIC", "PIC.bmp"},
        {"../pics/a.fp", "../pics/a.bmp"},
        {"dir.d/PIC", "dir.d/PIC.bmp"},
        {"C:\\PICS\\A.FLI", "C:\\PICS\\A.bmp"},
        {"C:\\PICS.D\\A", "C:\\PICS.D\\A.bmp"},
        {"A:B.C\\D.E", "A:B.C\\D.bmp"},
        {" PIC.FLI -m", " PIC.bmp"},
        {std::string(MaxNameLength, 'n'), std::string(MaxNameLength, 'n') + ".bmp"},
        {std::string(MaxNameLength - 4, 'n') + ".FLI", std::string(MaxNameLength - 4, 'n') + ".bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        fake::reset();
        prepare(c.picture.c_str());
        saveSnapshot();
        EXPECT_EQ(std::string(SnapshotName), c.snapshot);
        EXPECT_EQ(machine.files.count(c.snapshot), 1u);
        EXPECT_EQ(machine.files.size(), 1u) << "only the snapshot is left";
    }
}

TEST_F(Snapshot, TemporaryNameIsNeverThePicture) {
    const struct {
        const char* picture;
        const char* temporary;
    } cases[] = {
        {"PIC.FLI", "PIC.$$$"},
        {"PIC.$$$", "PIC.$$_"},
        {"pic.$$$", "pic.$$_"},
        {"Pic.$$$", "Pic.$$_"},
        {"PIC.$$_", "PIC.$$$"},
        {"PIC", "PIC.$$$"},
        {"A:PIC.$$$", "A:PIC.$$_"},
        {"PIC.$$", "PIC.$$$"},
        {"PIC.$$$X", "PIC.$$_"},
        {"pic.$$$.old", "pic.$$_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        fake::reset();
        prepare(c.picture);
        const std::vector<uint8_t> picture = bytesOf("the picture itself");
        machine.files[c.picture] = picture;
        saveSnapshot();
        EXPECT_EQ(machine.log[1], std::string("createFile ") + c.temporary);
        EXPECT_EQ(file(c.picture), picture);
        EXPECT_EQ(machine.snapshotFailures, 0u);
    }
}

struct FaultCase {
    const char* what;
    fake::Faults faults;
};

const FaultCase Faults[] = {
    {"create fails", {.createFails = true}},
    {"header write is short", {.shortWrite = 1, .shortWriteKeeps = 1000}},
    {"first row write is short", {.shortWrite = 2, .shortWriteKeeps = 0}},
    {"last row write is short", {.shortWrite = 201, .shortWriteKeeps = 319}},
    {"close fails", {.closeFails = true}},
    {"replace fails", {.replaceFails = true}},
};

TEST_F(Snapshot, FailedWriteKeepsTheOldFileAndSaysSo) {
    for (const FaultCase& c : Faults) {
        for (bool old : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (old ? ", old snapshot present" : ", no old snapshot"));
            fake::reset();
            prepare("PIC.FLI");
            const std::vector<uint8_t> oldBytes = bytesOf("an older snapshot");
            if (old) machine.files["PIC.bmp"] = oldBytes;
            machine.faults = c.faults;
            saveSnapshot();
            if (old) {
                EXPECT_EQ(file("PIC.bmp"), oldBytes);
            } else {
                EXPECT_EQ(machine.files.count("PIC.bmp"), 0u);
            }
            EXPECT_EQ(machine.files.count("PIC.$$$"), 0u) << "the temporary file is removed";
            EXPECT_EQ(machine.files.size(), old ? 1u : 0u);
            EXPECT_EQ(machine.snapshotFailures, 1u);
            EXPECT_EQ(machine.speakerLevel, 0);
            EXPECT_EQ(fake::openFiles(), 0u);
            EXPECT_EQ(machine.log.front(), "speakerOn");
            ASSERT_GE(machine.log.size(), 2u);
            EXPECT_EQ(machine.log[machine.log.size() - 2], "speakerOff");
            EXPECT_EQ(machine.log.back(), "snapshotFailed");
            EXPECT_TRUE(machine.replaced.empty());
        }
    }
}

TEST_F(Snapshot, ViewLoopGoesOnAfterAFailedSnapshot) {
    for (const FaultCase& c : Faults) {
        SCOPED_TRACE(c.what);
        fake::reset();
        setTail(" PIC.FLI");
        machine.files["PIC.FLI"] = layout1File();
        machine.files["PIC.bmp"] = bytesOf("an older snapshot");
        machine.faults = c.faults;
        // F10 held for two passes: the first snapshot fails, the second is stored.
        machine.portCallback = [](uint32_t call) -> uint8_t {
            if (call == 1) machine.faults = fake::Faults{};
            return call < 2 ? 0x44 : 0xC4;
        };
        machine.keys = {'a', 27};
        EXPECT_EQ(fake::runProgram(), 1);
        EXPECT_EQ(loopTrace(), "P44 S P44 S PC4 K61 PC4 K1B");
        EXPECT_EQ(machine.snapshotFailures, 1u);
        EXPECT_EQ(machine.speakerLevel, 0);
        ASSERT_EQ(machine.replaced.size(), 1u);
        EXPECT_EQ(file("PIC.bmp").size(), 65078u);
        const std::vector<uint8_t>& bmp = file("PIC.bmp");
        EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 1078, bmp.end()), rowsBottomUp());
        EXPECT_EQ(machine.out, Banner) << "no message for a failed snapshot";
        EXPECT_EQ(machine.log.back(), "exitProcess 1");
    }
}

}  // namespace
