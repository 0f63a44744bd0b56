#include "gallery/ui/canvas.h"

#include <cstring>

#include "gallery/ui/font.h"
#include "platform/platform.h"
#include "platform/shared/utf8.h"

namespace {

uint32_t* rowAt(const Canvas& canvas, int y) { return reinterpret_cast<uint32_t*>(canvas.pixels + y * canvas.pitch); }

// `box` cut to the canvas.
Box clipped(const Canvas& canvas, Box box) {
    const int x0 = box.x < 0 ? 0 : box.x;
    const int y0 = box.y < 0 ? 0 : box.y;
    const int x1 = box.x + box.width > canvas.width ? canvas.width : box.x + box.width;
    const int y1 = box.y + box.height > canvas.height ? canvas.height : box.y + box.height;
    return Box{x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

constexpr char Cut[] = "..";

}  // namespace

void fillBox(const Canvas& canvas, Box box, uint32_t colour) {
    const Box b = clipped(canvas, box);
    for (int y = b.y; y < b.y + b.height; ++y) {
        uint32_t* row = rowAt(canvas, y);
        for (int x = b.x; x < b.x + b.width; ++x) row[x] = colour;
    }
}

void frameBox(const Canvas& canvas, Box box, int thickness, uint32_t colour) {
    fillBox(canvas, Box{box.x, box.y, box.width, thickness}, colour);
    fillBox(canvas, Box{box.x, box.y + box.height - thickness, box.width, thickness}, colour);
    fillBox(canvas, Box{box.x, box.y, thickness, box.height}, colour);
    fillBox(canvas, Box{box.x + box.width - thickness, box.y, thickness, box.height}, colour);
}

void drawRgb(const Canvas& canvas, int x, int y, const uint8_t* rgb, int width, int height) {
    const Box b = clipped(canvas, Box{x, y, width, height});
    for (int row = b.y; row < b.y + b.height; ++row) {
        uint32_t* out = rowAt(canvas, row);
        const uint8_t* in = rgb + ((row - y) * width + (b.x - x)) * 3;
        for (int column = b.x; column < b.x + b.width; ++column, in += 3) {
            out[column] = canvas.map(canvas.context, in[0], in[1], in[2]);
        }
    }
}

void drawScreenScaled(const Canvas& canvas, int x, int y, const uint8_t* screen, const uint32_t* colours, int scale) {
    const Box b = clipped(canvas, Box{x, y, ScreenWidth * scale, ScreenHeight * scale});
    for (int row = b.y; row < b.y + b.height; ++row) {
        uint32_t* out = rowAt(canvas, row);
        const uint8_t* in = screen + (row - y) / scale * ScreenWidth;
        for (int column = b.x; column < b.x + b.width; ++column) out[column] = colours[in[(column - x) / scale]];
    }
}

int textLength(const char* text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const size_t count = std::strlen(text);
    int length = 0;
    for (size_t at = 0; at < count; ++length) decodeUtf8(bytes, count, at);
    return length;
}

int drawText(const Canvas& canvas, int x, int y, const char* text, uint32_t colour, int most) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const size_t count = std::strlen(text);
    const bool cut = textLength(text) > most;
    const int shown = cut ? most - static_cast<int>(sizeof(Cut) - 1) : most;
    int drawn = 0;
    const auto drawGlyph = [&](uint32_t code) {
        const uint8_t* rows = glyphRows(code);
        for (int gy = 0; gy < GlyphHeight; ++gy) {
            for (int gx = 0; gx < GlyphWidth; ++gx) {
                if ((rows[gy] >> (GlyphWidth - 1 - gx) & 1) != 0) {
                    fillBox(canvas, Box{x + drawn * CharacterWidth + gx, y + gy, 1, 1}, colour);
                }
            }
        }
        ++drawn;
    };
    for (size_t at = 0; at < count && drawn < shown;) drawGlyph(decodeUtf8(bytes, count, at));
    if (cut) {
        for (const char* c = Cut; *c != 0; ++c) drawGlyph(static_cast<uint8_t>(*c));
    }
    return drawn * CharacterWidth;
}
