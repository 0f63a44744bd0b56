// Draws a loaded picture into the screen, line by line from the top.
#pragma once

#include <cstdint>

#include "decode/layout.h"

// The three ways of drawing. A single frame: each multicolour pixel fills two
// screen pixels. Two frames side by side: screen pixel 2k shows frame 1's
// pixel k, 2k + 1 frame 2's. Two frames mixed: each screen pixel is
// 16 * (frame-1 colour) + (frame-2 colour), frame 2 one screen pixel to the
// right, for the palette of averaged colours.
enum class RenderMode : uint8_t { Single, SideBySide, Mixed };

// The mode for `layout`: a single frame whatever the colours; two frames
// mixed with `mixedColours`, otherwise side by side.
RenderMode renderModeFor(const Layout& layout, bool mixedColours);

// Draws the whole picture held in `picture` (the file from its first byte)
// through writeScreenWord, from the top line down and each line from left to
// right, every screen pixel once (index 0 too: the screen it draws on was
// just cleared, so only the finished picture is seen).
void renderPicture(const uint8_t* picture, const Layout& layout, RenderMode mode);
