// Drawing: the renderer against the screen the reference model gives, in
// every mode and on many buffers, and the order and kind of its writes.
#include <algorithm>
#include <cstring>

#include "decode/render.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;

constexpr uint8_t Marker = 0xEE;  // what the screen holds before the draw

struct ModeCase {
    uint8_t layout;
    bool mixed;
};
constexpr ModeCase EveryMode[] = {{0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}};

class Render : public CoreTest {
protected:
    std::vector<uint8_t> picture = std::vector<uint8_t>(PictureBufferSize, 0);

    // Draws `picture` with the renderer onto a screen full of `background`.
    std::vector<uint8_t> draw(uint8_t layout, bool mixed, uint8_t background = Marker) {
        std::memset(ScreenMemory, background, sizeof ScreenMemory);
        renderPicture(picture.data(), Layouts[layout], renderModeFor(Layouts[layout], mixed));
        return std::vector<uint8_t>(ScreenMemory, ScreenMemory + 64000);
    }

    // The model's screen, with the marker where it gives index 0: those
    // pixels are not written.
    std::vector<uint8_t> expected(uint8_t layout, bool mixed) const {
        std::vector<uint8_t> screen = model::screen(picture, layout, mixed);
        std::replace(screen.begin(), screen.end(), uint8_t{0}, Marker);
        return screen;
    }

    void fillRandom(uint32_t seed) {
        std::mt19937 random(seed);
        for (uint8_t& byte : picture) byte = static_cast<uint8_t>(random());
    }

    // Random bytes, but most bitmap pairs 00, so many pixels keep the marker.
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
            EXPECT_GT(std::count(want.begin(), want.end(), Marker), 0) << "some pixels are of index 0";
        }
    }
}

TEST_F(Render, AllOnesAndAllZeros) {
    std::vector<uint8_t> allFifteen(64000, 15);
    std::vector<uint8_t> mixedOnes(64000, 255);
    for (uint32_t y = 0; y < 200; ++y) mixedOnes[y * 320] = 240;
    const std::vector<uint8_t> untouched(64000, Marker);

    std::fill(picture.begin(), picture.end(), 0xFF);
    EXPECT_TRUE(sameScreen(draw(2, false), allFifteen));
    EXPECT_TRUE(sameScreen(draw(2, true), mixedOnes));
    EXPECT_TRUE(sameScreen(draw(1, false), allFifteen));
    EXPECT_TRUE(sameScreen(draw(0, true), allFifteen));

    std::fill(picture.begin(), picture.end(), 0);
    picture[0] = 0xF0;
    picture[1] = 0x3F;
    for (bool mixed : {false, true}) EXPECT_TRUE(sameScreen(draw(2, mixed), untouched));
}

TEST_F(Render, WritesOnlyNonZeroPixelsTopDownLeftToRight) {
    machine.recordScreenWrites = true;
    for (const ModeCase& c : EveryMode) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << (c.mixed ? " mixed" : ""));
        fillSparse(40 + c.layout);
        machine.screenWrites.clear();
        const std::vector<uint8_t> drawn = draw(c.layout, c.mixed, 0);
        // Each pixel at most once and never index 0, so the writes are exactly the non-zero pixels.
        const auto& writes = machine.screenWrites;
        EXPECT_EQ(writes.size(), static_cast<size_t>(64000 - std::count(drawn.begin(), drawn.end(), 0)));
        for (size_t i = 0; i < writes.size(); ++i) {
            ASSERT_NE(writes[i].second, 0) << "index 0 written at " << writes[i].first;
            if (i > 0) {
                ASSERT_GT(writes[i].first, writes[i - 1].first) << "write " << i << " out of order";
            }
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
        EXPECT_EQ(drawn[y * 320], left == 0 ? Marker : left) << "line " << y;
        EXPECT_EQ(drawn[y * 320 + 319], right == 0 ? Marker : right) << "line " << y;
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
    const uint8_t cell[8] = {Marker, Marker, 10, 10, 5, 5, 12, 12};
    EXPECT_TRUE(std::equal(cell, cell + 8, drawn.begin()));
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), Marker), 64000 - 6);
}

}  // namespace
