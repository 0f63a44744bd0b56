#include "decode/render.h"

#include "platform/platform.h"

// Two ways of building the screen, chosen by the platform's ScreenWord:
//
// - Lanes (a vector of 16 bytes): sixteen cells side by side, one byte lane
//   each. A character row's bitmap bytes are first regrouped by line, then
//   every line is drawn from three loads of its cells' bitmap, screen-table and
//   colour-table bytes, a colour for each of the four pixel places, and byte
//   interleaves into screen order.
// - Cells (a 16-bit integer, two screen pixels): one cell at a time, its four
//   colours as pairs of screen bytes in a small table that the pixel values
//   index. This suits a machine without vectors, where every instruction counts.
//
// Either way every screen byte is written once, line after line from the top
// and left to right within a line, pixels of index 0 included.

namespace {

constexpr uint8_t PictureLines = 200;
constexpr uint8_t RowLines = 8;       // lines of a character row
constexpr uint8_t PictureCells = 40;  // cells of a line, four multicolour pixels each
constexpr uint8_t CellBytes = 8;      // screen bytes of a cell
constexpr uint16_t RowBitmapBytes = PictureCells * CellBytes;
static_assert(PictureCells * CellBytes == ScreenWidth, "a line is a whole number of cells");

// Where line y of a frame's areas starts in the picture: the bitmap byte of
// cell C and line y is at bitmap + 8 C, its screen-table and colour-table
// bytes at screen + C and colour + C.
struct FrameLine {
    const uint8_t* bitmap;
    const uint8_t* screen;
    const uint8_t* colour;
};

inline FrameLine frameLine(const uint8_t* picture, const FrameAreas& frame, uint8_t y) {
    const uint16_t row = static_cast<uint16_t>(y >> 3);
    const uint16_t line = static_cast<uint16_t>(y & 7);
    return FrameLine{picture + static_cast<uint16_t>(frame.bitmap + row * RowBitmapBytes + line),
                     picture + static_cast<uint16_t>(frame.screens + line * 1024u + row * 40u),
                     picture + static_cast<uint16_t>(frame.colours + row * 40u)};
}

// ---------------------------------------------------------------------------
// Lanes: sixteen cells at a time.

constexpr uint8_t LaneCount = 16;
constexpr uint8_t Groups = (PictureCells + LaneCount - 1) / LaneCount;  // 16 + 16 + 8 cells
constexpr uint8_t LastGroupCells = PictureCells - (Groups - 1) * LaneCount;
static_assert(LastGroupCells == 8, "the last group is half a vector");

// A group of cells whose count the compiler knows, so that loads and stores
// of the group are plain vector moves.
template <uint8_t N>
struct GroupCells {
    static constexpr uint8_t count = N;
};

// Calls draw(g, GroupCells<n>) for the groups of a line from the left.
template <typename Draw>
__attribute__((always_inline)) inline void forEachGroup(Draw draw) {
    static_assert(Groups == 3, "two whole groups and a half one");
    draw(0, GroupCells<LaneCount>{});
    draw(1, GroupCells<LaneCount>{});
    draw(2, GroupCells<LastGroupCells>{});
}

template <typename V>
inline V splat(uint8_t value) {
    return V{} + value;
}

template <typename V>
inline V loadBytes(const uint8_t* bytes, uint8_t count) {
    V v{};
    __builtin_memcpy(&v, bytes, count);
    return v;
}

// Byte, 16-bit and 32-bit interleaves of the low or high halves of a and b.
template <typename V>
inline V low8(V a, V b) {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
template <typename V>
inline V high8(V a, V b) {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
template <typename V>
inline V low16(V a, V b) {
    return __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
}
template <typename V>
inline V high16(V a, V b) {
    return __builtin_shufflevector(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
}

// Lane i of the result is lane i - 1 of `current`, lane 0 lane 15 of `previous`.
template <typename V>
inline V laneRight(V previous, V current) {
    const V up = __builtin_shufflevector(current, V{}, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    const V carried = __builtin_shufflevector(previous, V{}, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                              16, 16, 16);
    return up | carried;
}

template <typename V>
inline void interleave(V& a, V& b) {
    const V low = low8(a, b);
    b = high8(a, b);
    a = low;
}

// One frame's bitmap bytes of one character row, by line: lane i of
// bits[line][g] is the byte of cell 16 g + i (the last group's upper lanes
// are 0).
template <typename V>
struct RowBits {
    V bits[RowLines][Groups];
};

// Regroups the 320 bitmap bytes of a character row (cell-major, eight lines
// per cell) by line: four rounds of byte interleaves transpose each group's
// 16 x 8 bytes.
template <typename V>
inline void loadRowBits(const uint8_t* block, RowBits<V>& row) {
    forEachGroup([&](uint8_t g, auto group) __attribute__((always_inline)) {
        constexpr uint8_t vectors = decltype(group)::count / 2;
        // r[k] holds cells 2k and 2k + 1 of the group, each one's eight lines in a row.
        V r[8];
#pragma GCC unroll 8
        for (uint8_t k = 0; k < 8; ++k) r[k] = k < vectors ? loadBytes<V>(block + g * 128u + k * 16u, 16) : V{};
        interleave(r[0], r[4]), interleave(r[1], r[5]), interleave(r[2], r[6]), interleave(r[3], r[7]);
        interleave(r[0], r[2]), interleave(r[1], r[3]), interleave(r[4], r[6]), interleave(r[5], r[7]);
        interleave(r[0], r[1]), interleave(r[2], r[3]), interleave(r[4], r[5]), interleave(r[6], r[7]);
        interleave(r[0], r[4]), interleave(r[1], r[5]), interleave(r[2], r[6]), interleave(r[3], r[7]);
        // Now r[k] holds line 2k for k < 4 and line 2 (k - 4) + 1 above.
#pragma GCC unroll 8
        for (uint8_t k = 0; k < 8; ++k) row.bits[k < 4 ? 2 * k : 2 * (k - 4) + 1][g] = r[k];
    });
}

// The colours of the values 01, 10 and 11 in sixteen cells.
template <typename V>
struct CellColours {
    V one, two, three;
};

// From the screen-table and colour-table bytes: 01 the screen byte's high
// nibble, 10 its low nibble, 11 the colour byte's low nibble; each moved to
// the high nibble for `high`.
template <typename V>
inline CellColours<V> cellColours(V screen, V colour, bool high) {
    if (high) return CellColours<V>{screen & 0xF0, screen << 4, colour << 4};
    return CellColours<V>{screen >> 4, screen & 0x0F, colour & 0x0F};
}

// pixel[p]: the colour of each cell's multicolour pixel p (0 = leftmost).
template <typename V>
inline void pixelColours(V bits, const CellColours<V>& colours, V (&pixel)[4]) {
#pragma GCC unroll 4
    for (uint8_t p = 0; p < 4; ++p) {
        const uint8_t shift = static_cast<uint8_t>(6 - 2 * p);
        const V value = bits & splat<V>(static_cast<uint8_t>(3 << shift));
        pixel[p] = (static_cast<V>(value == splat<V>(static_cast<uint8_t>(1 << shift))) & colours.one) |
                   (static_cast<V>(value == splat<V>(static_cast<uint8_t>(2 << shift))) & colours.two) |
                   (static_cast<V>(value == splat<V>(static_cast<uint8_t>(3 << shift))) & colours.three);
    }
}

// quad[k] lane 4 j + p: pixel p of cell 4 k + j.
template <typename V>
inline void quads(const V (&pixel)[4], V (&quad)[4]) {
    const V low01 = low8(pixel[0], pixel[1]);
    const V high01 = high8(pixel[0], pixel[1]);
    const V low23 = low8(pixel[2], pixel[3]);
    const V high23 = high8(pixel[2], pixel[3]);
    quad[0] = low16(low01, low23);
    quad[1] = high16(low01, low23);
    quad[2] = low16(high01, high23);
    quad[3] = high16(high01, high23);
}

// Writes the group's `Cells` cells from `offset` on: screen byte 2 n of the
// group from left[] and 2 n + 1 from right[], in the lane order quads() gives.
template <uint8_t Cells, typename V>
inline void writePairs(uint16_t offset, const V (&left)[4], const V (&right)[4]) {
#pragma GCC unroll 4
    for (uint8_t k = 0; k < Cells / 4; ++k) {
        writeScreenWord(static_cast<uint16_t>(offset + 32 * k), low8(left[k], right[k]));
        writeScreenWord(static_cast<uint16_t>(offset + 32 * k + 16), high8(left[k], right[k]));
    }
}

// The bytes of one line of a frame for one group of cells.
template <typename V>
struct GroupBytes {
    V bits, screen, colour;
};

template <uint8_t Cells, typename V>
inline GroupBytes<V> groupBytes(const RowBits<V>& row, const FrameLine& line, uint8_t lineInRow, uint8_t g) {
    const uint16_t first = static_cast<uint16_t>(g * LaneCount);
    return GroupBytes<V>{row.bits[lineInRow][g], loadBytes<V>(line.screen + first, Cells),
                         loadBytes<V>(line.colour + first, Cells)};
}

template <typename V>
inline void framePixels(const GroupBytes<V>& bytes, bool high, V (&pixel)[4]) {
    pixelColours(bytes.bits, cellColours(bytes.screen, bytes.colour, high), pixel);
}

template <typename V>
void renderSingleLanes(const uint8_t* picture, const FrameAreas& frame) {
    RowBits<V> row;
    uint16_t offset = 0;
    for (uint8_t y = 0; y < PictureLines; ++y) {
        const uint8_t lineInRow = y & 7;
        const FrameLine line = frameLine(picture, frame, y);
        if (lineInRow == 0) loadRowBits(line.bitmap, row);
        forEachGroup([&](uint8_t g, auto group) __attribute__((always_inline)) {
            constexpr uint8_t cells = decltype(group)::count;
            V pixel[4], quad[4];
            framePixels(groupBytes<cells>(row, line, lineInRow, g), false, pixel);
            quads(pixel, quad);
            writePairs<cells>(offset, quad, quad);
            offset = static_cast<uint16_t>(offset + cells * CellBytes);
        });
    }
}

template <typename V>
void renderSideBySideLanes(const uint8_t* picture, const FrameAreas& frame1, const FrameAreas& frame2) {
    RowBits<V> row1, row2;
    uint16_t offset = 0;
    for (uint8_t y = 0; y < PictureLines; ++y) {
        const uint8_t lineInRow = y & 7;
        const FrameLine line1 = frameLine(picture, frame1, y);
        const FrameLine line2 = frameLine(picture, frame2, y);
        if (lineInRow == 0) {
            loadRowBits(line1.bitmap, row1);
            loadRowBits(line2.bitmap, row2);
        }
        forEachGroup([&](uint8_t g, auto group) __attribute__((always_inline)) {
            constexpr uint8_t cells = decltype(group)::count;
            V pixel1[4], pixel2[4], quad1[4], quad2[4];
            framePixels(groupBytes<cells>(row1, line1, lineInRow, g), false, pixel1);
            framePixels(groupBytes<cells>(row2, line2, lineInRow, g), false, pixel2);
            quads(pixel1, quad1);
            quads(pixel2, quad2);
            writePairs<cells>(offset, quad1, quad2);
            offset = static_cast<uint16_t>(offset + cells * CellBytes);
        });
    }
}

// Screen pixel 2k is 16 F1(k) + F2(k - 1), 2k + 1 is 16 F1(k) + F2(k); F2(-1)
// is 0. Frame 2's pixel k - 1 of a cell's first pixel place is the previous
// cell's last pixel: the previous lane, or lane 15 of the previous group.
template <typename V>
void renderMixedLanes(const uint8_t* picture, const FrameAreas& frame1, const FrameAreas& frame2) {
    RowBits<V> row1, row2;
    uint16_t offset = 0;
    for (uint8_t y = 0; y < PictureLines; ++y) {
        const uint8_t lineInRow = y & 7;
        const FrameLine line1 = frameLine(picture, frame1, y);
        const FrameLine line2 = frameLine(picture, frame2, y);
        if (lineInRow == 0) {
            loadRowBits(line1.bitmap, row1);
            loadRowBits(line2.bitmap, row2);
        }
        V lastOfPrevious{};
        forEachGroup([&](uint8_t g, auto group) __attribute__((always_inline)) {
            constexpr uint8_t cells = decltype(group)::count;
            V pixel1[4], pixel2[4], left[4], right[4], quadLeft[4], quadRight[4];
            framePixels(groupBytes<cells>(row1, line1, lineInRow, g), true, pixel1);
            framePixels(groupBytes<cells>(row2, line2, lineInRow, g), false, pixel2);
            // left[p] and right[p]: the two screen pixels of each cell's pixel place p.
            left[0] = pixel1[0] | laneRight(lastOfPrevious, pixel2[3]);
#pragma GCC unroll 4
            for (uint8_t p = 1; p < 4; ++p) left[p] = pixel1[p] | pixel2[p - 1];
#pragma GCC unroll 4
            for (uint8_t p = 0; p < 4; ++p) right[p] = pixel1[p] | pixel2[p];
            lastOfPrevious = pixel2[3];
            quads(left, quadLeft);
            quads(right, quadRight);
            writePairs<cells>(offset, quadLeft, quadRight);
            offset = static_cast<uint16_t>(offset + cells * CellBytes);
        });
    }
}

// ---------------------------------------------------------------------------
// Cells: one cell at a time.

// The two screen bytes a multicolour pixel's place takes, the left one in the
// low byte.
using PixelPair = uint16_t;

// Tables, since a 386 takes an instruction for each shift and mask and
// multiplies slowly: for every screen-table or colour-table byte its high and
// its low nibble in both bytes of a pair, and for every bitmap byte the values
// (0..3) of its four pixels, the leftmost first.
struct CellTables {
    PixelPair high[256];
    PixelPair low[256];
    uint8_t value[4][256];
};

constexpr CellTables makeCellTables() {
    CellTables tables{};
    for (uint16_t byte = 0; byte < 256; ++byte) {
        tables.high[byte] = static_cast<PixelPair>((byte >> 4) * 0x0101u);
        tables.low[byte] = static_cast<PixelPair>((byte & 0x0F) * 0x0101u);
        for (uint8_t p = 0; p < 4; ++p) tables.value[p][byte] = static_cast<uint8_t>((byte >> (6 - 2 * p)) & 3);
    }
    return tables;
}

constexpr CellTables Tables = makeCellTables();

// Writes one cell's four pairs from `offset` on, a word each.
template <typename Word>
inline void writeCell(uint16_t offset, PixelPair p0, PixelPair p1, PixelPair p2, PixelPair p3) {
    static_assert(sizeof(Word) == sizeof(PixelPair), "a cell at a time takes a word of two pixels");
    writeScreenWord(offset, static_cast<Word>(p0));
    writeScreenWord(static_cast<uint16_t>(offset + 2), static_cast<Word>(p1));
    writeScreenWord(static_cast<uint16_t>(offset + 4), static_cast<Word>(p2));
    writeScreenWord(static_cast<uint16_t>(offset + 6), static_cast<Word>(p3));
}

// Where cell c of line y starts on the screen, from bounded counters so that
// the compiler sees no wrap-around in the offsets of the cell's bytes.
[[maybe_unused]] inline uint16_t cellOffset(uint8_t y, uint8_t c) {
    return static_cast<uint16_t>(y * ScreenWidth + c * CellBytes);
}

template <typename Word>
void renderSingleCells(const uint8_t* picture, const FrameAreas& frame) {
    PixelPair pairs[4] = {0, 0, 0, 0};  // by value; 00 stays 0
    for (uint8_t y = 0; y < PictureLines; ++y) {
        const FrameLine line = frameLine(picture, frame, y);
        for (uint8_t c = 0; c < PictureCells; ++c) {
            const uint8_t bits = line.bitmap[c * 8u];
            const uint8_t screen = line.screen[c];
            pairs[1] = Tables.high[screen];
            pairs[2] = Tables.low[screen];
            pairs[3] = Tables.low[line.colour[c]];
            writeCell<Word>(cellOffset(y, c), pairs[Tables.value[0][bits]], pairs[Tables.value[1][bits]],
                            pairs[Tables.value[2][bits]], pairs[Tables.value[3][bits]]);
        }
    }
}

template <typename Word>
void renderSideBySideCells(const uint8_t* picture, const FrameAreas& frame1, const FrameAreas& frame2) {
    PixelPair left[4] = {0, 0, 0, 0};   // frame 1's colour in the low byte
    PixelPair right[4] = {0, 0, 0, 0};  // frame 2's in the high byte
    for (uint8_t y = 0; y < PictureLines; ++y) {
        const FrameLine line1 = frameLine(picture, frame1, y);
        const FrameLine line2 = frameLine(picture, frame2, y);
        for (uint8_t c = 0; c < PictureCells; ++c) {
            const uint8_t bits1 = line1.bitmap[c * 8u];
            const uint8_t bits2 = line2.bitmap[c * 8u];
            const uint8_t screen1 = line1.screen[c];
            const uint8_t screen2 = line2.screen[c];
            left[1] = Tables.high[screen1] & 0x00FF;
            left[2] = Tables.low[screen1] & 0x00FF;
            left[3] = Tables.low[line1.colour[c]] & 0x00FF;
            right[1] = Tables.high[screen2] & 0xFF00;
            right[2] = Tables.low[screen2] & 0xFF00;
            right[3] = Tables.low[line2.colour[c]] & 0xFF00;
            const auto pair = [&](uint8_t p) {
                return static_cast<PixelPair>(left[Tables.value[p][bits1]] | right[Tables.value[p][bits2]]);
            };
            writeCell<Word>(cellOffset(y, c), pair(0), pair(1), pair(2), pair(3));
        }
    }
}

template <typename Word>
void renderMixedCells(const uint8_t* picture, const FrameAreas& frame1, const FrameAreas& frame2) {
    PixelPair upper[4] = {0, 0, 0, 0};  // frame 1's colour times 16 in both bytes
    PixelPair lower[4] = {0, 0, 0, 0};  // frame 2's colour
    for (uint8_t y = 0; y < PictureLines; ++y) {
        const FrameLine line1 = frameLine(picture, frame1, y);
        const FrameLine line2 = frameLine(picture, frame2, y);
        PixelPair carry = 0;  // frame 2's last pixel of the previous cell
        for (uint8_t c = 0; c < PictureCells; ++c) {
            const uint8_t bits1 = line1.bitmap[c * 8u];
            const uint8_t bits2 = line2.bitmap[c * 8u];
            const uint8_t screen1 = line1.screen[c];
            const uint8_t screen2 = line2.screen[c];
            upper[1] = static_cast<PixelPair>(Tables.high[screen1] << 4);
            upper[2] = static_cast<PixelPair>(Tables.low[screen1] << 4);
            upper[3] = static_cast<PixelPair>(Tables.low[line1.colour[c]] << 4);
            lower[1] = Tables.high[screen2] & 0x00FF;
            lower[2] = Tables.low[screen2] & 0x00FF;
            lower[3] = Tables.low[line2.colour[c]] & 0x00FF;
            const PixelPair f0 = lower[Tables.value[0][bits2]];
            const PixelPair f1 = lower[Tables.value[1][bits2]];
            const PixelPair f2 = lower[Tables.value[2][bits2]];
            const PixelPair f3 = lower[Tables.value[3][bits2]];
            writeCell<Word>(cellOffset(y, c), upper[Tables.value[0][bits1]] | carry | static_cast<PixelPair>(f0 << 8),
                            upper[Tables.value[1][bits1]] | f0 | static_cast<PixelPair>(f1 << 8),
                            upper[Tables.value[2][bits1]] | f1 | static_cast<PixelPair>(f2 << 8),
                            upper[Tables.value[3][bits1]] | f2 | static_cast<PixelPair>(f3 << 8));
            carry = f3;
        }
    }
}

// ---------------------------------------------------------------------------

template <typename Word>
constexpr bool IsLanes = sizeof(Word) == LaneCount;

template <typename Word>
void render(const uint8_t* picture, const Layout& layout, RenderMode mode) {
    if constexpr (IsLanes<Word>) {
        switch (mode) {
            case RenderMode::Single: renderSingleLanes<Word>(picture, layout.frame[0]); return;
            case RenderMode::SideBySide: renderSideBySideLanes<Word>(picture, layout.frame[0], layout.frame[1]); return;
            case RenderMode::Mixed: renderMixedLanes<Word>(picture, layout.frame[0], layout.frame[1]); return;
        }
    } else {
        switch (mode) {
            case RenderMode::Single: renderSingleCells<Word>(picture, layout.frame[0]); return;
            case RenderMode::SideBySide: renderSideBySideCells<Word>(picture, layout.frame[0], layout.frame[1]); return;
            case RenderMode::Mixed: renderMixedCells<Word>(picture, layout.frame[0], layout.frame[1]); return;
        }
    }
}

}  // namespace

RenderMode renderModeFor(const Layout& layout, bool mixedColours) {
    if (layout.frames == 1) return RenderMode::Single;
    return mixedColours ? RenderMode::Mixed : RenderMode::SideBySide;
}

void renderPicture(const uint8_t* picture, const Layout& layout, RenderMode mode) {
    render<ScreenWord>(picture, layout, mode);
}
