// Draws the loaded picture into the screen, line by line from the top.
#pragma once

#include <cstdint>

// The renderer's position: source column and line of the picture, screen
// column and line. Source and screen line advance together.
struct ScanPositionRecord {
    uint8_t sourceColumn;
    uint8_t sourceLine;
    uint16_t screenColumn;
    uint16_t screenLine;
};

extern ScanPositionRecord ScanPosition;

constexpr uint16_t ScreenWidth = 320;
constexpr uint16_t ScreenHeight = 200;
constexpr uint16_t ScreenBytes = 64000;
static_assert(static_cast<uint32_t>(ScreenWidth) * ScreenHeight == ScreenBytes, "screen size");

// Draws the whole picture in the mode PictureLayout and ColourMode choose:
// single frame (layouts 0, 1), side by side (layout 2, 'd'), mixed (layout 2,
// other modes); nothing for an unknown layout. Runs once, after the palette.
void renderPicture();
