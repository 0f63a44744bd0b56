// Thumbnails as an RGB PNG behind the snapshot encoders' interface: the
// screen scaled by the shared thumbnail leaf (thumbnail/thumbnail.h).
#pragma once

#include <cstdint>

#include "snapshot/image.h"
#include "thumbnail/thumbnail.h"

// The options of ThumbnailFormat (SnapshotImage::options): the side of the
// square the thumbnail fits in; without options, DefaultThumbnailSide.
struct ThumbnailOptions {
    uint32_t side;
};
constexpr uint32_t DefaultThumbnailSide = 128;

// Writes the screen scaled to thumbnailShape(the options' side) by
// scaleThumbnailRow. The work buffer must hold the whole screen (ScreenBytes).
extern const SnapshotFormat ThumbnailFormat;
