#include "decode/render.h"

#include "app/command_line.h"
#include "decode/lookup.h"
#include "decode/picture.h"
#include "platform/platform.h"

ScanPositionRecord ScanPosition;

namespace {

// Writes a non-zero colour index at `offset`; index 0 is left to the cleared screen.
inline void plotPixel(uint16_t offset, uint8_t index) {
    if (index != 0) writeScreen(offset, index);
}

// The four colours bit pairs 00, 01, 10, 11 stand for in the cell holding
// pixel x of line y. Every pixel of a group of four shares them.
struct CellColours {
    uint8_t pair[4];
};

inline CellColours cellColours(const Frame& frame, uint8_t x, uint8_t y) {
    const uint8_t screen = screenByte(frame, x, y);
    return CellColours{{0, static_cast<uint8_t>(screen >> 4), static_cast<uint8_t>(screen & 0x0F),
                        static_cast<uint8_t>(colourByte(frame, x, y) & 0x0F)}};
}

// Each multicolour pixel fills two screen pixels.
void renderSingle(const Frame& frame) {
    uint16_t offset = 0;
    for (uint8_t y = 0; y < PictureLines; ++y) {
        for (uint8_t x = 0; x < PictureColumns; x = static_cast<uint8_t>(x + 4)) {
            uint8_t b = bitmapByte(frame, x, y);
            const CellColours cell = cellColours(frame, x, y);
            for (uint8_t p = 0; p < 4; ++p) {
                const uint8_t s = cell.pair[b >> 6];
                plotPixel(offset, s);
                plotPixel(static_cast<uint16_t>(offset + 1), s);
                offset = static_cast<uint16_t>(offset + 2);
                b = static_cast<uint8_t>(b << 2);
            }
        }
        ScanPosition.sourceLine = ScanPosition.screenLine = static_cast<uint16_t>(y + 1);
    }
}

// Screen pixel 2k shows frame 1's pixel k, screen pixel 2k + 1 frame 2's.
void renderSideBySide() {
    uint16_t offset = 0;
    for (uint8_t y = 0; y < PictureLines; ++y) {
        for (uint8_t x = 0; x < PictureColumns; x = static_cast<uint8_t>(x + 4)) {
            uint8_t b1 = bitmapByte(Frame1, x, y);
            uint8_t b2 = bitmapByte(Frame2, x, y);
            const CellColours cell1 = cellColours(Frame1, x, y);
            const CellColours cell2 = cellColours(Frame2, x, y);
            for (uint8_t p = 0; p < 4; ++p) {
                plotPixel(offset, cell1.pair[b1 >> 6]);
                plotPixel(static_cast<uint16_t>(offset + 1), cell2.pair[b2 >> 6]);
                offset = static_cast<uint16_t>(offset + 2);
                b1 = static_cast<uint8_t>(b1 << 2);
                b2 = static_cast<uint8_t>(b2 << 2);
            }
        }
        ScanPosition.sourceLine = ScanPosition.screenLine = static_cast<uint16_t>(y + 1);
    }
}

// Every screen pixel is 16 * (frame-1 colour) + (frame-2 colour), frame 2
// lying one screen pixel to the right: pixel 2k is 16 F1(k) + F2(k - 1) with
// F2(-1) = 0 (the frame-2 column starts outside the picture), pixel 2k + 1 is
// 16 F1(k) + F2(k).
void renderMixed() {
    uint16_t offset = 0;
    for (uint8_t y = 0; y < PictureLines; ++y) {
        uint8_t previous2 = 0;
        for (uint8_t x = 0; x < PictureColumns; x = static_cast<uint8_t>(x + 4)) {
            uint8_t b1 = bitmapByte(Frame1, x, y);
            uint8_t b2 = bitmapByte(Frame2, x, y);
            const CellColours cell1 = cellColours(Frame1, x, y);
            const CellColours cell2 = cellColours(Frame2, x, y);
            for (uint8_t p = 0; p < 4; ++p) {
                const uint8_t high = static_cast<uint8_t>(cell1.pair[b1 >> 6] << 4);
                const uint8_t current2 = cell2.pair[b2 >> 6];
                plotPixel(offset, static_cast<uint8_t>(high | previous2));
                plotPixel(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(high | current2));
                offset = static_cast<uint16_t>(offset + 2);
                previous2 = current2;
                b1 = static_cast<uint8_t>(b1 << 2);
                b2 = static_cast<uint8_t>(b2 << 2);
            }
        }
        ScanPosition.sourceLine = ScanPosition.screenLine = static_cast<uint16_t>(y + 1);
    }
}

}  // namespace

void renderPicture() {
    ScanPosition = ScanPositionRecord{0, 0, 0, 0};
    if (PictureLayout == Layout3FF0) {
        if (ColourMode == 'd') {
            renderSideBySide();
        } else {
            renderMixed();
        }
    } else if (PictureLayout == Layout3B00 || PictureLayout == Layout3C00) {
        renderSingle(singleFrame());
    }
}
