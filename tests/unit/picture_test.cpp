// Loading a picture file into PictureBuffer and recognising its layout.
#include <algorithm>
#include <cstring>

#include "app/command_line.h"
#include "decode/picture.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;

class Picture : public CoreTest {
protected:
    // Loads `file` as PIC; true when loadPicture returned (rather than quit).
    bool load(const std::vector<uint8_t>& file) {
        std::strcpy(PictureName, "PIC");
        machine.files["PIC"] = file;
        try {
            loadPicture();
        } catch (const fake::Exit&) {
            return false;
        }
        return true;
    }

    bool bufferHolds(const std::vector<uint8_t>& expected) {
        return std::equal(expected.begin(), expected.end(), PictureBuffer);
    }
};

TEST_F(Picture, LayoutIsDecidedByTheLoadAddressAlone) {
    const struct {
        uint8_t low, high;
        uint8_t layout;
        uint16_t shift;
    } cases[] = {
        {0xF0, 0x3F, 2, 0}, {0x00, 0x3C, 1, 0},   {0x00, 0x3B, 0, 256}, {0x3F, 0xF0, 3, 0}, {0x3C, 0x00, 3, 0},
        {0x3B, 0x00, 3, 0}, {0x00, 0x3F, 3, 0},   {0xF0, 0x3C, 3, 0},   {0xF0, 0x3B, 3, 0}, {0x00, 0x00, 3, 0},
        {0x0B, 0x00, 3, 0}, {0x01, 0x3C, 3, 0},   {0x00, 0x3D, 3, 0},   {0xF1, 0x3F, 3, 0}, {0xFF, 0xFF, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.low) << " " << int(c.high));
        fake::reset();
        // The rest of the file is irrelevant: make it look like another layout.
        std::vector<uint8_t> file = pictureFile(c.low, c.high, 20000, 7);
        ASSERT_TRUE(load(file));
        detectLayout();
        EXPECT_EQ(PictureLayout, c.layout);
        EXPECT_EQ(LayoutShift, c.shift);
    }
}

TEST_F(Picture, LoadReadsOnceAndClosesTheFile) {
    ASSERT_TRUE(load(layout2File()));
    EXPECT_EQ(machine.log, (std::vector<std::string>{"openRead PIC", "readFile PIC 34999", "closeFile PIC"}));
    EXPECT_EQ(fake::openFiles(), 0u);
    EXPECT_TRUE(bufferHolds(layout2File()));
}

TEST_F(Picture, ShortFilesLeaveTheClearedBufferBehindThem) {
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        uint8_t layout;
    } cases[] = {
        {"empty file", {}, 3},
        {"one byte 0x00: byte 1 stays 0", {0x00}, 3},
        {"two bytes of layout 1", {0x00, 0x3C}, 1},
        {"two bytes of layout 2", {0xF0, 0x3F}, 2},
        {"a few bytes of layout 0", {0x00, 0x3B, 9, 8, 7}, 0},
        {"a layout 1 file cut short", pictureFile(0x00, 0x3C, 9000, 3), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        std::memset(PictureBuffer, 0x5A, sizeof PictureBuffer);
        ASSERT_TRUE(load(c.file));
        detectLayout();
        EXPECT_EQ(PictureLayout, c.layout);
        if (c.file.empty()) {
            EXPECT_EQ(PictureBuffer[0], 0x0B);
        } else {
            EXPECT_TRUE(bufferHolds(c.file));
        }
        const size_t from = std::max<size_t>(c.file.size(), 1);
        EXPECT_TRUE(std::all_of(PictureBuffer + from, PictureBuffer + PictureBufferSize, [](uint8_t b) { return b == 0; }))
            << "the buffer is cleared before the read";
    }
}

TEST_F(Picture, LongFilesFillTheBufferExactly) {
    for (size_t size : {size_t{34999}, size_t{35000}, size_t{65535}, size_t{70000}}) {
        SCOPED_TRACE(size);
        fake::reset();
        const std::vector<uint8_t> file = pictureFile(0xF0, 0x3F, size, 11);
        ASSERT_TRUE(load(file));
        EXPECT_TRUE(std::equal(PictureBuffer, PictureBuffer + PictureBufferSize, file.begin()));
        EXPECT_EQ(machine.log[1], "readFile PIC 34999") << "nothing is asked for beyond the buffer";
    }
}

TEST_F(Picture, FailuresReportFileNotFound) {
    const struct {
        const char* what;
        bool present;
        fake::Faults faults;
        std::vector<std::string> log;
    } cases[] = {
        {"no such file", false, {}, {"openRead PIC", "printText", "exitProcess 1"}},
        {"open fails", true, {.openFails = true}, {"openRead PIC", "printText", "exitProcess 1"}},
        {"read fails", true, {.readFails = true},
         {"openRead PIC", "readFile PIC 34999", "closeFile PIC", "printText", "exitProcess 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        machine.faults = c.faults;
        std::strcpy(PictureName, "PIC");
        if (c.present) machine.files["PIC"] = layout1File();
        EXPECT_THROW(loadPicture(), fake::Exit);
        EXPECT_EQ(machine.out, FileNotFound);
        EXPECT_EQ(machine.log, c.log);
        EXPECT_EQ(fake::openFiles(), 0u);
    }
}

TEST_F(Picture, CloseFailureOfThePictureIsNotExamined) {
    machine.faults.closeFails = true;
    ASSERT_TRUE(load(layout1File()));
    EXPECT_EQ(machine.out, "");
}

}  // namespace
