// Drawing: the production renderer against a plain, step-by-step reference
// that follows the drawing rules literally, on every mode and many buffers.
#include <algorithm>
#include <cstring>

#include "app/command_line.h"
#include "decode/picture.h"
#include "decode/render.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;

constexpr uint8_t Marker = 0xEE;  // what the screen holds before the draw

// ---- the reference: each rule as written, no shortcuts ----

struct RefFrame {
    uint32_t bitmap, screens, colours;
};

struct Reference {
    const uint8_t* buffer;
    std::vector<uint8_t> screen;
    // The scan position.
    uint8_t sourceColumn = 0;
    uint8_t sourceLine = 0;
    uint16_t screenColumn = 0;
    uint16_t screenLine = 0;

    explicit Reference(const uint8_t* picture) : buffer(picture), screen(64000, Marker) {}

    uint8_t bitmapByte(const RefFrame& f, uint8_t x) const {
        if (x >= 160) return 0;
        const uint32_t row = sourceLine / 8, line = sourceLine % 8, cell = x / 4;
        return buffer[f.bitmap + row * 320 + cell * 8 + line];
    }
    uint8_t screenByte(const RefFrame& f, uint8_t x) const {
        if (x >= 160) return 0;
        const uint32_t row = sourceLine / 8, line = sourceLine % 8, cell = x / 4;
        return buffer[f.screens + line * 1024 + row * 40 + cell];
    }
    uint8_t colourByte(const RefFrame& f, uint8_t x) const {
        if (x >= 160) return 0;
        return buffer[f.colours + (sourceLine / 8) * 40 + x / 4];
    }
    uint8_t pairColour(const RefFrame& f, uint8_t b, uint8_t x) const {
        const bool bit7 = (b & 0x80) != 0, bit6 = (b & 0x40) != 0;
        if (!bit7 && !bit6) return 0;
        if (!bit7 && bit6) return screenByte(f, x) / 16;
        if (bit7 && !bit6) return screenByte(f, x) % 16;
        return colourByte(f, x) % 16;
    }
    uint8_t pixelColour(const RefFrame& f, uint8_t x) const {
        const uint8_t b = static_cast<uint8_t>(bitmapByte(f, x) << (2 * (x % 4)));
        return pairColour(f, b, x);
    }
    void plotPixel(unsigned index) {
        ASSERT_LT(index, 256u);
        ASSERT_LT(screenColumn, 320);
        ASSERT_LT(screenLine, 200);
        if (index != 0) screen[screenLine * 320 + screenColumn] = static_cast<uint8_t>(index);
    }
    void nextLine() {
        sourceColumn = 0;
        screenColumn = 0;
        ++sourceLine;
        ++screenLine;
    }

    void single(const RefFrame& f) {
        while (screenLine < 200) {
            for (;;) {
                uint8_t b = bitmapByte(f, sourceColumn);
                for (int i = 0; i < 4; ++i) {
                    const uint8_t s = pairColour(f, b, sourceColumn);
                    plotPixel(s);
                    ++screenColumn;
                    plotPixel(s);
                    ++screenColumn;
                    b = static_cast<uint8_t>(b << 2);
                    ++sourceColumn;
                }
                if (screenColumn == 320) break;
            }
            nextLine();
        }
    }

    void sideBySide(const RefFrame& f1, const RefFrame& f2) {
        while (screenLine < 200) {
            for (;;) {
                uint8_t b1 = bitmapByte(f1, sourceColumn);
                uint8_t b2 = bitmapByte(f2, sourceColumn);
                for (int i = 0; i < 4; ++i) {
                    plotPixel(pairColour(f1, b1, sourceColumn));
                    ++screenColumn;
                    b1 = static_cast<uint8_t>(b1 << 2);
                    plotPixel(pairColour(f2, b2, sourceColumn));
                    ++screenColumn;
                    b2 = static_cast<uint8_t>(b2 << 2);
                    ++sourceColumn;
                }
                if (screenColumn == 320) break;
            }
            nextLine();
        }
    }

    void mixed(const RefFrame& f1, const RefFrame& f2) {
        while (screenLine < 200) {
            uint8_t column1 = 0;
            uint8_t column2 = 255;
            for (int step = 0; step < 160; ++step) {
                plotPixel(16 * pixelColour(f1, column1) + pixelColour(f2, column2));
                ++screenColumn;
                ++column2;  // wraps from 255 to 0 on the first step
                plotPixel(16 * pixelColour(f1, column1) + pixelColour(f2, column2));
                ++column1;
                ++screenColumn;
            }
            nextLine();
        }
    }
};

constexpr RefFrame RefFrame1 = {8210, 18, 16402};
constexpr RefFrame RefFrame2 = {25594, 17402, 16402};

// The screen the rules give for the current PictureBuffer, layout and mode.
std::vector<uint8_t> referenceScreen(uint8_t layout, char mode) {
    Reference ref(PictureBuffer);
    if (layout == 2 && mode == 'd') {
        ref.sideBySide(RefFrame1, RefFrame2);
    } else if (layout == 2) {
        ref.mixed(RefFrame1, RefFrame2);
    } else if (layout == 1) {
        ref.single(RefFrame{9218, 1026, 2});
    } else if (layout == 0) {
        ref.single(RefFrame{9218 + 256, 1026 + 256, 2 + 256});
    }
    return ref.screen;
}

class Render : public CoreTest {
protected:
    // Draws with the production renderer onto a screen full of Marker.
    std::vector<uint8_t> draw(uint8_t layout, char mode) {
        PictureLayout = layout;
        LayoutShift = layout == 0 ? 256 : 0;
        ColourMode = mode;
        std::memset(ScreenMemory, Marker, sizeof ScreenMemory);
        renderPicture();
        return std::vector<uint8_t>(ScreenMemory, ScreenMemory + 64000);
    }
};

void fillRandom(uint32_t seed) {
    std::mt19937 random(seed);
    for (uint8_t& byte : PictureBuffer) byte = static_cast<uint8_t>(random());
}

// Random bytes, but most bitmap pairs 00, so many pixels keep the marker.
void fillSparse(uint32_t seed) {
    std::mt19937 random(seed);
    for (uint8_t& byte : PictureBuffer) {
        byte = static_cast<uint8_t>(random());
        if (random() % 3 != 0) byte &= static_cast<uint8_t>(random());
    }
}

::testing::AssertionResult sameScreen(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure() << "first difference at x " << i % 320 << " y " << i / 320 << ": drew "
                                                 << int(actual[i]) << ", expected " << int(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

struct ModeCase {
    uint8_t layout;
    char mode;
};
constexpr ModeCase EveryMode[] = {{0, 'd'}, {0, 'm'}, {1, 'd'}, {1, 'm'}, {2, 'd'}, {2, 'm'}, {2, 'x'}, {3, 'd'}, {3, 'm'}};

TEST_F(Render, MatchesTheReferenceInEveryMode) {
    for (const ModeCase& c : EveryMode) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << " mode " << c.mode << " seed " << seed);
            if (seed % 2 != 0) {
                fillRandom(seed);
            } else {
                fillSparse(seed);
            }
            const std::vector<uint8_t> expected = referenceScreen(c.layout, c.mode);
            EXPECT_TRUE(sameScreen(draw(c.layout, c.mode), expected));
            if (c.layout != 3) {
                EXPECT_GT(std::count(expected.begin(), expected.end(), Marker), 0) << "some pixels are of index 0";
                EXPECT_EQ(ScanPosition.sourceLine, 200);
                EXPECT_EQ(ScanPosition.screenLine, 200);
            }
        }
    }
}

TEST_F(Render, AllOnesAndAllZeros) {
    std::vector<uint8_t> allFifteen(64000, 15);
    std::vector<uint8_t> mixedOnes(64000, 255);
    for (uint32_t y = 0; y < 200; ++y) mixedOnes[y * 320] = 240;
    const std::vector<uint8_t> untouched(64000, Marker);

    std::memset(PictureBuffer, 0xFF, sizeof PictureBuffer);
    EXPECT_TRUE(sameScreen(draw(2, 'd'), allFifteen));
    EXPECT_TRUE(sameScreen(draw(2, 'm'), mixedOnes));
    EXPECT_TRUE(sameScreen(draw(1, 'd'), allFifteen));
    EXPECT_TRUE(sameScreen(draw(0, 'm'), allFifteen));

    std::memset(PictureBuffer, 0, sizeof PictureBuffer);
    PictureBuffer[0] = 0xF0;
    PictureBuffer[1] = 0x3F;
    for (char mode : {'d', 'm'}) EXPECT_TRUE(sameScreen(draw(2, mode), untouched));
}

TEST_F(Render, WritesOnlyNonZeroPixelsTopDownLeftToRight) {
    machine.recordScreenWrites = true;
    for (const ModeCase& c : EveryMode) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << " mode " << c.mode);
        fillSparse(40 + c.layout);
        PictureLayout = c.layout;
        LayoutShift = c.layout == 0 ? 256 : 0;
        ColourMode = c.mode;
        std::memset(ScreenMemory, 0, sizeof ScreenMemory);
        machine.screenWrites.clear();
        renderPicture();
        // Each pixel at most once and never index 0, so the writes are exactly the non-zero pixels.
        const auto& writes = machine.screenWrites;
        EXPECT_EQ(writes.size(), static_cast<size_t>(64000 - std::count(ScreenMemory, ScreenMemory + 64000, 0)));
        for (size_t i = 0; i < writes.size(); ++i) {
            ASSERT_NE(writes[i].second, 0) << "index 0 written at " << writes[i].first;
            if (i > 0) {
                ASSERT_GT(writes[i].first, writes[i - 1].first) << "write " << i << " out of order";
            }
        }
    }
}

TEST_F(Render, MixedModeEdgesOfEveryLine) {
    fillRandom(77);
    const std::vector<uint8_t> drawn = draw(2, 'm');
    Reference ref(PictureBuffer);
    for (uint8_t y = 0; y < 200; ++y) {
        ref.sourceLine = y;
        const uint8_t left = static_cast<uint8_t>(16 * ref.pixelColour(RefFrame1, 0));
        const uint8_t right =
            static_cast<uint8_t>(16 * ref.pixelColour(RefFrame1, 159) + ref.pixelColour(RefFrame2, 159));
        EXPECT_EQ(drawn[y * 320u], left == 0 ? Marker : left) << "line " << int(y);
        EXPECT_EQ(drawn[y * 320u + 319], right == 0 ? Marker : right) << "line " << int(y);
    }
}

TEST_F(Render, Layout0IsLayout1Moved256Bytes) {
    std::vector<uint8_t> layout1(PictureBufferSize);
    std::mt19937 random(5);
    for (uint8_t& byte : layout1) byte = static_cast<uint8_t>(random());
    std::memcpy(PictureBuffer, layout1.data(), PictureBufferSize);
    const std::vector<uint8_t> drawn1 = draw(1, 'd');

    fillRandom(6);  // the 256 bytes in front are noise that is never read
    std::memcpy(PictureBuffer + 256, layout1.data(), PictureBufferSize - 256);
    EXPECT_TRUE(sameScreen(draw(0, 'd'), drawn1));
}

TEST_F(Render, CellExampleDrawsTwoScreenPixelsPerPixel) {
    // Bitmap 0x1B with screen byte 0xA5 and colour byte 0x3C, first cell of layout 1.
    std::memset(PictureBuffer, 0, sizeof PictureBuffer);
    PictureBuffer[9218] = 0x1B;
    PictureBuffer[1026] = 0xA5;
    PictureBuffer[2] = 0x3C;
    const std::vector<uint8_t> drawn = draw(1, 'd');
    const uint8_t expected[8] = {Marker, Marker, 10, 10, 5, 5, 12, 12};
    EXPECT_TRUE(std::equal(expected, expected + 8, drawn.begin()));
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Marker), 64000 - 6);
}

}  // namespace
