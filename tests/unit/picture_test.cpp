// Loading a picture file into the picture buffer.
#include <algorithm>
#include <cstring>

#include "decode/picture.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;

uint8_t Buffer[PictureBufferSize];

class Picture : public CoreTest {
protected:
    // Loads `file` as PIC into Buffer, which starts out full of 0x5A.
    LoadResult load(const std::vector<uint8_t>& file) {
        machine.files["PIC"] = file;
        std::memset(Buffer, 0x5A, sizeof Buffer);
        return loadPicture("PIC", Buffer);
    }

    static bool bufferHolds(const std::vector<uint8_t>& expected) {
        return std::equal(expected.begin(), expected.end(), Buffer);
    }
};

TEST_F(Picture, LoadReadsOnceAndClosesTheFile) {
    EXPECT_EQ(load(layout2File()), LoadResult::Loaded);
    EXPECT_EQ(machine.log, (std::vector<std::string>{"openRead PIC", "readFile PIC 34999", "closeFile PIC"}));
    EXPECT_EQ(fake::openFiles(), 0u);
    EXPECT_TRUE(bufferHolds(layout2File()));
    EXPECT_EQ(machine.out, "") << "loading prints nothing";
}

TEST_F(Picture, ShortFilesLeaveTheClearedBufferBehindThem) {
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        uint8_t layout;  // what the loaded buffer is recognised as
    } cases[] = {
        {"empty file", {}, UnknownLayout},
        {"one byte 0x00: byte 1 stays 0", {0x00}, UnknownLayout},
        {"two bytes of layout 1", {0x00, 0x3C}, 1},
        {"two bytes of layout 2", {0xF0, 0x3F}, 2},
        {"a few bytes of layout 0", {0x00, 0x3B, 9, 8, 7}, 0},
        {"a layout 1 file cut short", pictureFile(0x00, 0x3C, 9000, 3), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        ASSERT_EQ(load(c.file), LoadResult::Loaded);
        const Layout* layout = findLayout(Buffer);
        EXPECT_EQ(layout == nullptr ? UnknownLayout : layout->code, c.layout);
        if (c.file.empty()) {
            EXPECT_EQ(Buffer[0], 0x0B);
        } else {
            EXPECT_TRUE(bufferHolds(c.file));
        }
        const size_t from = std::max<size_t>(c.file.size(), 1);
        EXPECT_TRUE(std::all_of(Buffer + from, Buffer + PictureBufferSize, [](uint8_t b) { return b == 0; }))
            << "the buffer is cleared before the read";
    }
}

TEST_F(Picture, LongFilesFillTheBufferExactly) {
    for (size_t size : {size_t{34999}, size_t{35000}, size_t{65535}, size_t{70000}}) {
        SCOPED_TRACE(size);
        fake::reset();
        const std::vector<uint8_t> file = pictureFile(0xF0, 0x3F, size, 11);
        ASSERT_EQ(load(file), LoadResult::Loaded);
        EXPECT_TRUE(std::equal(Buffer, Buffer + PictureBufferSize, file.begin()));
        EXPECT_EQ(machine.log[1], "readFile PIC 34999") << "nothing is asked for beyond the buffer";
    }
}

TEST_F(Picture, FailuresAreReported) {
    const struct {
        const char* what;
        bool present;
        fake::Faults faults;
        LoadResult result;
        std::vector<std::string> log;
    } cases[] = {
        {"no such file", false, {}, LoadResult::NotOpened, {"openRead PIC"}},
        {"open fails", true, {.openFails = true}, LoadResult::NotOpened, {"openRead PIC"}},
        {"read fails", true, {.readFails = true}, LoadResult::NotRead,
         {"openRead PIC", "readFile PIC 34999", "closeFile PIC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        machine.faults = c.faults;
        if (c.present) machine.files["PIC"] = layout1File();
        EXPECT_EQ(loadPicture("PIC", Buffer), c.result);
        EXPECT_EQ(machine.out, "");
        EXPECT_EQ(machine.log, c.log);
        EXPECT_EQ(fake::openFiles(), 0u);
    }
}

TEST_F(Picture, CloseFailureOfThePictureIsNotExamined) {
    machine.faults.closeFails = true;
    EXPECT_EQ(load(layout1File()), LoadResult::Loaded);
}

}  // namespace
