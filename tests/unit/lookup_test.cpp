// The colour of one multicolour pixel: where each byte is read and how its bits count.
#include <cstring>

#include "decode/lookup.h"
#include "support.h"

namespace {

using namespace unit;

class Lookup : public CoreTest {};

constexpr Frame Single1 = {9218, 1026, 2};   // layout 1
constexpr Frame Single0 = {9474, 1282, 258};  // layout 0: layout 1 moved 256 bytes

// Every byte lookup reads exactly the offset the cell arithmetic gives: the
// buffer holds 0xFF everywhere but there, so a neighbour would show.
TEST_F(Lookup, EachLookupReadsItsOwnOffset) {
    const struct {
        const char* what;
        Frame frame;
        uint8_t x, y;
        uint16_t bitmap, screen, colour;
    } cases[] = {
        {"single, first pixel", Single1, 0, 0, 9218, 1026, 2},
        {"single, pixel 3 shares the cell", Single1, 3, 0, 9218, 1026, 2},
        {"single, cell 1 of row 1, line 1", Single1, 5, 9, 9547, 2091, 43},
        {"single, line 7 of row 0", Single1, 4, 7, 9233, 8195, 3},
        {"single moved 256", Single0, 5, 9, 9803, 2347, 299},
        {"frame 1, last pixel", Frame1, 159, 199, 16209, 8185, 17401},
        {"frame 2, last pixel", Frame2, 159, 199, 33593, 25569, 17401},
        {"frame 2, cell 1 line 3", Frame2, 6, 3, 25605, 20475, 16403},
        {"frame 1, row 24 column 0 line 0", Frame1, 0, 192, 15890, 978, 17362},
    };
    for (uint16_t shift : {uint16_t{0}, uint16_t{256}}) {
        LayoutShift = shift;
        const Frame single = singleFrame();
        const Frame& expected = shift == 0 ? Single1 : Single0;
        EXPECT_EQ(single.bitmap, expected.bitmap);
        EXPECT_EQ(single.screens, expected.screens);
        EXPECT_EQ(single.colours, expected.colours);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(PictureBuffer, 0xFF, sizeof PictureBuffer);
        PictureBuffer[c.bitmap] = 0x5B;
        EXPECT_EQ(bitmapByte(c.frame, c.x, c.y), 0x5B);
        PictureBuffer[c.bitmap] = 0xFF;
        PictureBuffer[c.screen] = 0x6C;
        EXPECT_EQ(screenByte(c.frame, c.x, c.y), 0x6C);
        PictureBuffer[c.screen] = 0xFF;
        PictureBuffer[c.colour] = 0x7D;
        EXPECT_EQ(colourByte(c.frame, c.x, c.y), 0x7D);
    }
}

TEST_F(Lookup, BitPairsChooseNibblesAndTheColourTable) {
    std::memset(PictureBuffer, 0, sizeof PictureBuffer);
    PictureBuffer[Frame1.screens] = 0xA5;
    PictureBuffer[Frame1.colours] = 0xF7;
    const struct {
        uint8_t b;
        uint8_t colour;
    } cases[] = {
        {0x00, 0}, {0x3F, 0},   // 00, whatever follows
        {0x40, 10}, {0x7F, 10},  // 01: high nibble of the screen byte
        {0x80, 5}, {0xBF, 5},    // 10: low nibble
        {0xC0, 7}, {0xFF, 7},    // 11: colour table, its high nibble ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.b));
        EXPECT_EQ(pairColour(Frame1, c.b, 0, 0), c.colour);
    }
}

TEST_F(Lookup, PixelColourTakesItsOwnBitPair) {
    // Bitmap 0x1B holds 00, 01, 10, 11 from the leftmost pixel.
    std::memset(PictureBuffer, 0, sizeof PictureBuffer);
    PictureBuffer[Frame2.bitmap + 8] = 0x1B;  // cell 1 of row 0, line 0
    PictureBuffer[Frame2.screens + 1] = 0xA5;
    PictureBuffer[Frame2.colours + 1] = 0x3C;
    const uint8_t expected[] = {0, 10, 5, 12};
    for (uint8_t p = 0; p < 4; ++p) {
        SCOPED_TRACE(int(p));
        EXPECT_EQ(pixelColour(Frame2, static_cast<uint8_t>(4 + p), 0), expected[p]);
        EXPECT_EQ(pixelColour(Frame1, static_cast<uint8_t>(4 + p), 0), 0) << "frame 1 reads its own areas";
    }
}

TEST_F(Lookup, ColumnsOutsideThePictureGiveColourZero) {
    std::memset(PictureBuffer, 0xFF, sizeof PictureBuffer);
    LayoutShift = 256;
    const Frame frames[] = {Frame1, Frame2, singleFrame()};
    for (const Frame& frame : frames) {
        for (unsigned x = 160; x <= 255; ++x) {
            for (uint8_t y : {uint8_t{0}, uint8_t{7}, uint8_t{199}}) {
                const uint8_t column = static_cast<uint8_t>(x);
                SCOPED_TRACE(testing::Message() << "x " << x << " y " << int(y));
                EXPECT_EQ(bitmapByte(frame, column, y), 0);
                EXPECT_EQ(screenByte(frame, column, y), 0);
                EXPECT_EQ(colourByte(frame, column, y), 0);
                EXPECT_EQ(pixelColour(frame, column, y), 0);
                for (uint8_t b : {uint8_t{0x40}, uint8_t{0x80}, uint8_t{0xC0}}) EXPECT_EQ(pairColour(frame, b, column, y), 0);
            }
        }
    }
}

}  // namespace
