// Drawing onto the window's pixels: 32 bits a pixel, rows `pitch` bytes apart,
// in the window's pixel format (colours mapped by the caller). Everything is
// cut to the canvas.
#pragma once

#include <cstdint>

struct Canvas {
    uint8_t* pixels;
    int pitch;
    int width;
    int height;
    // The pixel values of red, green, blue in the canvas's format.
    uint32_t (*map)(void* context, uint8_t red, uint8_t green, uint8_t blue);
    void* context;
};

struct Box {
    int x;
    int y;
    int width;
    int height;
};

void fillBox(const Canvas& canvas, Box box, uint32_t colour);

// The outline of `box`, `thickness` pixels wide, inside it.
void frameBox(const Canvas& canvas, Box box, int thickness, uint32_t colour);

// Draws an RGB image (three bytes a pixel, rows `width` * 3 bytes) at (x, y).
void drawRgb(const Canvas& canvas, int x, int y, const uint8_t* rgb, int width, int height);

// Draws 320 x 200 colour indices (`screen`, row-major) with each pixel a
// `scale` x `scale` square, its top left corner at (x, y); `colours` holds
// the pixel value of each index.
void drawScreenScaled(const Canvas& canvas, int x, int y, const uint8_t* screen, const uint32_t* colours, int scale);

// Draws the UTF-8 `text` from (x, y), its top, in the window's font, at most
// `most` characters: a longer text is cut and ends in "..". Returns the
// width drawn.
int drawText(const Canvas& canvas, int x, int y, const char* text, uint32_t colour, int most = 1 << 20);

// How many characters `text` has (its code points; bytes that are no UTF-8
// count one each).
int textLength(const char* text);
