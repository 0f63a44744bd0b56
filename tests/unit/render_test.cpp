// Drawing: the renderer against the screen the reference model gives, in
// every mode and on many buffers, and the order of its writes.
#include <algorithm>
#include <cstring>

#include "decode/render.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;

struct ModeCase {
    uint8_t layout;
    bool mixed;
};
constexpr ModeCase EveryMode[] = {{0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}};

class Render : public CoreTest {
protected:
    std::vector<uint8_t> picture = std::vector<uint8_t>(PictureBufferSize, 0);

    // Draws `picture` with the renderer onto a cleared screen, as the mode
    // switch leaves it: the renderer may write pixels of index 0 or skip them.
    std::vector<uint8_t> draw(uint8_t layout, bool mixed) {
        std::memset(ScreenMemory, 0, sizeof ScreenMemory);
        renderPicture(picture.data(), Layouts[layout], renderModeFor(Layouts[layout], mixed));
        return std::vector<uint8_t>(ScreenMemory, ScreenMemory + 64000);
    }

    std::vector<uint8_t> expected(uint8_t layout, bool mixed) const { return model::screen(picture, layout, mixed); }

    void fillRandom(uint32_t seed) {
        std::mt19937 random(seed);
        for (uint8_t& byte : picture) byte = static_cast<uint8_t>(random());
    }

    // Random bytes, but most bitmap pairs 00, so many pixels are of index 0.
    void fillSparse(uint32_t seed) {
        std::mt19937 random(seed);
        for (uint8_t& byte : picture) {
            byte = static_cast<uint8_t>(random());
            if (random() % 3 != 0) byte &= static_cast<uint8_t>(random());
        }
    }
};

::testing::AssertionResult sameScreen(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure() << "first difference at x " << i % 320 << " y " << i / 320 << ": drew "
                                                 << int(actual[i]) << ", expected " << int(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(RenderMode, FollowsTheFramesAndTheColourSwitch) {
    const struct {
        uint8_t layout;
        bool mixed;
        RenderMode mode;
    } cases[] = {
        {0, false, RenderMode::Single},     {0, true, RenderMode::Single}, {1, false, RenderMode::Single},
        {1, true, RenderMode::Single},      {2, false, RenderMode::SideBySide},
        {2, true, RenderMode::Mixed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << (c.mixed ? " mixed" : ""));
        EXPECT_EQ(renderModeFor(Layouts[c.layout], c.mixed), c.mode);
    }
}

TEST_F(Render, MatchesTheModelInEveryMode) {
    for (const ModeCase& c : EveryMode) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << (c.mixed ? " mixed" : "") << " seed "
                                            << seed);
            if (seed % 2 != 0) {
                fillRandom(seed);
            } else {
                fillSparse(seed);
            }
            const std::vector<uint8_t> want = expected(c.layout, c.mixed);
            EXPECT_TRUE(sameScreen(draw(c.layout, c.mixed), want));
            EXPECT_GT(std::count(want.begin(), want.end(), 0), 0) << "some pixels are of index 0";
        }
    }
}

TEST_F(Render, AllOnesAndAllZeros) {
    std::vector<uint8_t> allFifteen(64000, 15);
    std::vector<uint8_t> mixedOnes(64000, 255);
    for (uint32_t y = 0; y < 200; ++y) mixedOnes[y * 320] = 240;
    const std::vector<uint8_t> cleared(64000, 0);

    std::fill(picture.begin(), picture.end(), 0xFF);
    EXPECT_TRUE(sameScreen(draw(2, false), allFifteen));
    EXPECT_TRUE(sameScreen(draw(2, true), mixedOnes));
    EXPECT_TRUE(sameScreen(draw(1, false), allFifteen));
    EXPECT_TRUE(sameScreen(draw(0, true), allFifteen));

    std::fill(picture.begin(), picture.end(), 0);
    picture[0] = 0xF0;
    picture[1] = 0x3F;
    for (bool mixed : {false, true}) EXPECT_TRUE(sameScreen(draw(2, mixed), cleared));
}

TEST_F(Render, WritesLineAfterLineFromTheTop) {
    // On DOS the drawing is seen as it happens: every write of line y comes
    // before any write of line y + 1. Only the screen it ends with is pinned
    // besides: whether pixels of index 0 are written is the renderer's choice.
    machine.recordScreenWrites = true;
    for (const ModeCase& c : EveryMode) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << (c.mixed ? " mixed" : ""));
        fillSparse(40 + c.layout);
        machine.screenWrites.clear();
        EXPECT_TRUE(sameScreen(draw(c.layout, c.mixed), expected(c.layout, c.mixed)));
        const auto& writes = machine.screenWrites;
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front().first / 320, 0) << "the first write is on the top line";
        EXPECT_EQ(writes.back().first / 320, 199) << "the last write is on the bottom line";
        for (size_t i = 1; i < writes.size(); ++i) {
            ASSERT_GE(writes[i].first / 320, writes[i - 1].first / 320) << "write " << i << " goes back up a line";
        }
    }
}

TEST_F(Render, MixedModeEdgesOfEveryLine) {
    // Frame 2 lies one screen pixel right of frame 1: the line's first pixel
    // has no frame-2 colour, its last has both frames' last pixels.
    fillRandom(77);
    const std::vector<uint8_t> drawn = draw(2, true);
    const uint8_t* b = picture.data();
    for (unsigned y = 0; y < 200; ++y) {
        const unsigned left = 16 * model::pixelColour(b, model::Frame1, 0, y);
        const unsigned right =
            16 * model::pixelColour(b, model::Frame1, 159, y) + model::pixelColour(b, model::Frame2, 159, y);
        EXPECT_EQ(drawn[y * 320], left) << "line " << y;
        EXPECT_EQ(drawn[y * 320 + 319], right) << "line " << y;
    }
}

TEST_F(Render, Layout0IsLayout1Moved256Bytes) {
    fillRandom(5);
    const std::vector<uint8_t> layout1 = picture;
    const std::vector<uint8_t> drawn1 = draw(1, false);

    fillRandom(6);  // the 256 bytes in front are noise that is never read
    std::copy(layout1.begin(), layout1.end() - 256, picture.begin() + 256);
    EXPECT_TRUE(sameScreen(draw(0, false), drawn1));
}

TEST_F(Render, CellExampleDrawsTwoScreenPixelsPerPixel) {
    // Bitmap 0x1B with screen byte 0xA5 and colour byte 0x3C, first cell of layout 1.
    picture[9218] = 0x1B;
    picture[1026] = 0xA5;
    picture[2] = 0x3C;
    const std::vector<uint8_t> drawn = draw(1, false);
    const uint8_t cell[8] = {0, 0, 10, 10, 5, 5, 12, 12};
    EXPECT_TRUE(std::equal(cell, cell + 8, drawn.begin()));
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0), 64000 - 6);
}

}  // namespace
