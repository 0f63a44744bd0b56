// One picture file held in memory drawn as its thumbnail, the way the
// converter draws one (quillet-convert -s SIDE): loaded, recognised and
// drawn by the core (packed pictures unpacked, two frames in mixed colours),
// then scaled by the thumbnail leaf.
#pragma once

#include <cstdint>

#include "thumbnail/thumbnail.h"

// Draws the picture file `file` (`length` bytes, the start of the file: the
// core reads no more than PictureBufferSize of them) as a thumbnail of
// `shape` (from thumbnailShape) into `pixels`, shape.width * shape.height
// pixels, row by row from the top, each 0xAARRGGBB with alpha 0xFF: a 32-bit
// DIB's own order. False, `pixels` untouched, when the file holds no picture
// (no recognised load address). Uses the core's static buffers and screen:
// one drawing at a time in a process.
bool drawThumbnail(const uint8_t* file, uint32_t length, ThumbnailShape shape, uint32_t* pixels);
