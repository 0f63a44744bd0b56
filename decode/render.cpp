#include "decode/render.h"

#include "platform/platform.h"

namespace {

constexpr uint8_t PictureLines = 200;
constexpr uint8_t PictureColumns = 160;  // multicolour pixels per line

// The screen is written a ScreenWord at a time: WordBytes consecutive screen
// pixels, the leftmost in the lowest byte. A multicolour pixel covers two screen
// pixels, so a word holds WordPixels of them and takes WordBits bits of a
// bitmap byte; a cell's bitmap byte covers CellBytes / WordBytes words.
constexpr uint8_t WordBytes = sizeof(ScreenWord);
constexpr uint8_t WordPixels = WordBytes / 2;
constexpr uint8_t WordBits = 2 * WordPixels;
constexpr uint16_t WordCodes = 1u << WordBits;
constexpr uint8_t CellBytes = 8;
constexpr uint8_t CellWords = CellBytes / WordBytes;
static_assert(WordBytes == 4 || WordBytes == 8, "a word is half a cell or a whole one");
constexpr uint8_t PictureCells = PictureColumns / 4;
static_assert(PictureCells * CellBytes == ScreenWidth, "a line is a whole number of cells");

// For the bits `code` of a bitmap byte that fall in one word, and for each
// pixel value 01, 10 and 11: 0xFF in the word's bytes whose multicolour pixel
// has that value. `both` marks both screen pixels of the multicolour pixel,
// `left` only its left one.
struct PixelMasks {
    ScreenWord both[3][WordCodes];
    ScreenWord left[3][WordCodes];
};

constexpr PixelMasks makePixelMasks() {
    PixelMasks masks{};
    for (uint16_t code = 0; code < WordCodes; ++code) {
        for (uint8_t p = 0; p < WordPixels; ++p) {
            const uint8_t value = (code >> (WordBits - 2 - 2 * p)) & 3;
            if (value == 0) continue;
            const ScreenWord leftByte = static_cast<ScreenWord>(0xFF) << (16 * p);
            masks.left[value - 1][code] |= leftByte;
            masks.both[value - 1][code] |= leftByte | (leftByte << 8);
        }
    }
    return masks;
}

constexpr PixelMasks Masks = makePixelMasks();

// Each byte value repeated in every byte of a word: a table, because a 386
// multiplies slowly.
struct SpreadTable {
    ScreenWord word[256];
};

constexpr SpreadTable makeSpreadTable() {
    SpreadTable table{};
    for (uint16_t value = 0; value < 256; ++value) {
        table.word[value] = static_cast<ScreenWord>(value) * (static_cast<ScreenWord>(~static_cast<ScreenWord>(0)) / 0xFF);
    }
    return table;
}

constexpr SpreadTable Spread = makeSpreadTable();

inline ScreenWord spread(uint8_t colour) { return Spread.word[colour]; }

// Where line y of a frame's areas starts in the picture, taken once per line:
// the bitmap byte of cell C and line y is at bitmap + 8 C, its screen-table
// and colour-table bytes at screen + C and colour + C.
struct FrameLine {
    const uint8_t* bitmap;
    const uint8_t* screen;
    const uint8_t* colour;
};

inline FrameLine frameLine(const uint8_t* picture, const FrameAreas& frame, uint8_t y) {
    const uint16_t row = static_cast<uint16_t>(y >> 3);
    const uint16_t line = static_cast<uint16_t>(y & 7);
    return FrameLine{picture + static_cast<uint16_t>(frame.bitmap + row * 320u + line),
                     picture + static_cast<uint16_t>(frame.screens + line * 1024u + row * 40u),
                     picture + static_cast<uint16_t>(frame.colours + row * 40u)};
}

// The colours of the values 01, 10 and 11 in one cell, each moved left by
// `shift` bits and spread over a word, and the cell's bitmap byte.
struct Cell {
    uint8_t bits;
    ScreenWord colour[3];
};

inline Cell cellAt(const FrameLine& line, uint8_t cell, uint8_t shift) {
    const uint8_t screen = line.screen[cell];
    return Cell{line.bitmap[cell * 8u],
                {spread(static_cast<uint8_t>((screen >> 4) << shift)),
                 spread(static_cast<uint8_t>((screen & 0x0F) << shift)),
                 spread(static_cast<uint8_t>((line.colour[cell] & 0x0F) << shift))}};
}

// Word `word` (0 = leftmost) of a cell: each screen byte gets the colour of its
// multicolour pixel, or 0 for the value 00.
inline ScreenWord cellWord(const Cell& cell, uint8_t word, const ScreenWord (&masks)[3][WordCodes]) {
    const uint8_t code = static_cast<uint8_t>((cell.bits >> (CellBytes - WordBits * (word + 1))) & (WordCodes - 1));
    return (masks[0][code] & cell.colour[0]) | (masks[1][code] & cell.colour[1]) | (masks[2][code] & cell.colour[2]);
}

// Each multicolour pixel fills two screen pixels.
void renderSingle(const uint8_t* picture, const FrameAreas& frame) {
    uint16_t offset = 0;
    for (uint8_t y = 0; y < PictureLines; ++y) {
        const FrameLine line = frameLine(picture, frame, y);
        for (uint8_t c = 0; c < PictureCells; ++c) {
            const Cell cell = cellAt(line, c, 0);
            for (uint8_t word = 0; word < CellWords; ++word) {
                writeScreenWord(offset, cellWord(cell, word, Masks.both));
                offset = static_cast<uint16_t>(offset + WordBytes);
            }
        }
    }
}

// Screen pixel 2k shows frame 1's pixel k, screen pixel 2k + 1 frame 2's.
void renderSideBySide(const uint8_t* picture, const FrameAreas& frame1, const FrameAreas& frame2) {
    uint16_t offset = 0;
    for (uint8_t y = 0; y < PictureLines; ++y) {
        const FrameLine line1 = frameLine(picture, frame1, y);
        const FrameLine line2 = frameLine(picture, frame2, y);
        for (uint8_t c = 0; c < PictureCells; ++c) {
            const Cell cell1 = cellAt(line1, c, 0);
            const Cell cell2 = cellAt(line2, c, 0);
            for (uint8_t word = 0; word < CellWords; ++word) {
                writeScreenWord(offset, cellWord(cell1, word, Masks.left) | (cellWord(cell2, word, Masks.left) << 8));
                offset = static_cast<uint16_t>(offset + WordBytes);
            }
        }
    }
}

// Every screen pixel is 16 * (frame-1 colour) + (frame-2 colour), frame 2
// lying one screen pixel to the right: pixel 2k is 16 F1(k) + F2(k - 1) with
// F2(-1) = 0 (the frame-2 column starts outside the picture), pixel 2k + 1 is
// 16 F1(k) + F2(k). Frame 2's word moves one byte to the right; its last byte
// carries over into the next word.
void renderMixed(const uint8_t* picture, const FrameAreas& frame1, const FrameAreas& frame2) {
    constexpr uint8_t CarryShift = 8 * (WordBytes - 1);
    uint16_t offset = 0;
    for (uint8_t y = 0; y < PictureLines; ++y) {
        ScreenWord carry = 0;
        const FrameLine line1 = frameLine(picture, frame1, y);
        const FrameLine line2 = frameLine(picture, frame2, y);
        for (uint8_t c = 0; c < PictureCells; ++c) {
            const Cell cell1 = cellAt(line1, c, 4);
            const Cell cell2 = cellAt(line2, c, 0);
            for (uint8_t word = 0; word < CellWords; ++word) {
                const ScreenWord frame2 = cellWord(cell2, word, Masks.both);
                writeScreenWord(offset, cellWord(cell1, word, Masks.both) | (frame2 << 8) | carry);
                carry = frame2 >> CarryShift;
                offset = static_cast<uint16_t>(offset + WordBytes);
            }
        }
    }
}

}  // namespace

RenderMode renderModeFor(const Layout& layout, bool mixedColours) {
    if (layout.frames == 1) return RenderMode::Single;
    return mixedColours ? RenderMode::Mixed : RenderMode::SideBySide;
}

void renderPicture(const uint8_t* picture, const Layout& layout, RenderMode mode) {
    switch (mode) {
        case RenderMode::Single: renderSingle(picture, layout.frame[0]); return;
        case RenderMode::SideBySide: renderSideBySide(picture, layout.frame[0], layout.frame[1]); return;
        case RenderMode::Mixed: renderMixed(picture, layout.frame[0], layout.frame[1]); return;
    }
}
