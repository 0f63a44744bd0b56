// PNG files through libpng, behind the same interface as the BMP encoder
// (snapshot/image.h): the bytes go to a ByteSink in file order, the rows come
// on demand, and an encoder returns false as soon as a write fails.
#pragma once

#include <cstdint>

#include "snapshot/image.h"

// The shape of a screen pixel on the C64's displays, as a PNG's pHYs chunk
// states it: pixels per unit across and down (the unit unstated), so that a
// pixel is `down` / `across` as wide as it is tall. A screen pixel is half a
// multicolour pixel. The ratios are the published pixel-clock figures: 0.9365
// on PAL, 0.75 on NTSC.
struct PixelAspect {
    uint32_t across;
    uint32_t down;
};
constexpr PixelAspect PalAspect = {10000, 9365};
constexpr PixelAspect NtscAspect = {10000, 7500};

// The options of PngFormat (SnapshotImage::options): each screen pixel
// enlarged to `scale` x `scale` PNG pixels (1 to MaxPngScale), and the pixel
// shape stated, none when `aspect` is nullptr. Without options: scale 1, no
// shape.
struct PngOptions {
    uint8_t scale;
    const PixelAspect* aspect;
};
constexpr uint8_t MaxPngScale = 8;

// The screen as an 8-bit indexed PNG of 320 x 200 pixels times the scale. Its
// palette holds each colour of the colour table that the picture uses once
// (two indices of one colour share an entry), in the order of the colours'
// first index. The work buffer must hold one row at the largest scale
// (PngFormat.workBytes).
extern const SnapshotFormat PngFormat;

// The rows of an 8-bit RGB picture: `read` writes the 3 * width bytes (red,
// green, blue per pixel) of row `row` (0 at the top) into `destination`.
struct RgbRows {
    void (*read)(void* context, uint32_t row, uint8_t* destination);
    void* context;
};

// A `width` x `height` picture as an 8-bit RGB PNG.
bool encodeRgbPng(uint32_t width, uint32_t height, RgbRows rows, ByteSink sink);
