// The window's bitmap font, of this program's own drawing: the printable
// ASCII characters in 5 x 7 pixels, a box for every other character.
#pragma once

#include <cstdint>

constexpr int GlyphWidth = 5;
constexpr int GlyphHeight = 7;
// The room a character takes on a line, and a line of text.
constexpr int CharacterWidth = GlyphWidth + 1;
constexpr int LineHeight = GlyphHeight + 3;

// The GlyphHeight rows of the glyph for `codePoint`, top first; in each row
// bit GlyphWidth - 1 is the leftmost pixel.
const uint8_t* glyphRows(uint32_t codePoint);
