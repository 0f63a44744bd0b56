// The colour registers and BmpPalette: the 16 C64 colours or their 256 averages.
#include "app/command_line.h"
#include "decode/picture.h"
#include "palette/palette.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;

// The C64 colours in colour-register units, red, green, blue.
constexpr uint8_t C64[16][3] = {
    {2, 2, 2},    {63, 63, 63}, {34, 7, 0},   {25, 51, 42}, {41, 14, 39}, {19, 44, 5},
    {6, 3, 36},   {60, 58, 20}, {40, 17, 0},  {15, 7, 0},   {50, 30, 27}, {17, 17, 17},
    {32, 32, 32}, {37, 63, 37}, {19, 36, 52}, {46, 46, 46},
};

class Palette : public CoreTest {
protected:
    void setup(uint8_t layout, char mode) {
        PictureLayout = layout;
        ColourMode = mode;
        setupPalette();
    }
    static std::vector<uint8_t> bmpEntry(unsigned n) {
        return std::vector<uint8_t>(BmpPalette[n], BmpPalette[n] + 4);
    }
};

TEST_F(Palette, StandardPaletteLoadsSixteenColours) {
    const struct {
        uint8_t layout;
        char mode;
    } cases[] = {{0, 'd'}, {0, 'm'}, {1, 'd'}, {1, 'm'}, {2, 'd'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << " mode " << c.mode);
        fake::reset();
        setup(c.layout, c.mode);
        ASSERT_EQ(machine.colourLoads.size(), 1u);
        EXPECT_EQ(machine.colourLoads[0].first, 0);
        const std::vector<uint8_t>& sent = machine.colourLoads[0].second;
        ASSERT_EQ(sent.size(), 48u);
        for (unsigned i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 3 * i, sent.begin() + 3 * i + 3),
                      (std::vector<uint8_t>{C64[i][0], C64[i][1], C64[i][2]}));
            EXPECT_EQ(bmpEntry(i), (std::vector<uint8_t>{uint8_t(C64[i][0] * 4), uint8_t(C64[i][1] * 4),
                                                         uint8_t(C64[i][2] * 4), 0}));
        }
        for (unsigned n = 16; n < 256; ++n) ASSERT_EQ(bmpEntry(n), (std::vector<uint8_t>{0, 0, 0, 0})) << n;
        EXPECT_EQ(bmpEntry(1), (std::vector<uint8_t>{252, 252, 252, 0}));
        EXPECT_EQ(bmpEntry(2), (std::vector<uint8_t>{136, 28, 0, 0}));
    }
}

TEST_F(Palette, MixedPaletteLoadsEveryAverage) {
    setup(2, 'm');
    ASSERT_EQ(machine.colourLoads.size(), 1u);
    EXPECT_EQ(machine.colourLoads[0].first, 0);
    const std::vector<uint8_t>& sent = machine.colourLoads[0].second;
    ASSERT_EQ(sent.size(), 768u);
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            const unsigned n = 16 * a + b;
            SCOPED_TRACE(n);
            for (unsigned k = 0; k < 3; ++k) {
                const uint8_t average = static_cast<uint8_t>((C64[a][k] + C64[b][k]) / 2);
                ASSERT_EQ(sent[3 * n + k], average);
                ASSERT_EQ(BmpPalette[n][k], average * 4);
            }
            ASSERT_EQ(BmpPalette[n][3], 0);
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 3 * 0x12, sent.begin() + 3 * 0x12 + 3),
              (std::vector<uint8_t>{48, 35, 31}));
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 3 * 0x21, sent.begin() + 3 * 0x21 + 3),
              (std::vector<uint8_t>{48, 35, 31}));
    EXPECT_EQ(bmpEntry(0x12), (std::vector<uint8_t>{192, 140, 124, 0}));
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 3 * 0x1F, sent.begin() + 3 * 0x1F + 3),
              (std::vector<uint8_t>{54, 54, 54}));
    for (unsigned a = 0; a < 16; ++a) {
        EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 3 * 17 * a, sent.begin() + 3 * 17 * a + 3),
                  (std::vector<uint8_t>{C64[a][0], C64[a][1], C64[a][2]}))
            << "entry " << 17 * a << " is C64 colour " << a;
    }
}

}  // namespace
