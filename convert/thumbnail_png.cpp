#include "convert/thumbnail_png.h"

#include "convert/png_encoder.h"
#include "platform/platform.h"

namespace {

struct Scaler {
    const uint8_t* screen;  // 320 x 200 colour indices
    const ColourTable* colours;
    ThumbnailShape shape;
};

void scaleRow(void* context, uint32_t row, uint8_t* destination) {
    const Scaler& s = *static_cast<const Scaler*>(context);
    scaleThumbnailRow(s.screen, *s.colours, s.shape, row, destination);
}

bool encodeThumbnail(const SnapshotImage& image, ByteSink sink) {
    if (image.workBytes < ScreenBytes) return false;
    for (uint16_t r = 0; r < ScreenHeight; ++r) image.rows.read(image.rows.context, r, image.work + r * ScreenWidth);
    const auto* options = static_cast<const ThumbnailOptions*>(image.options);
    const ThumbnailShape shape = thumbnailShape(options != nullptr ? options->side : DefaultThumbnailSide);
    Scaler scaler{image.work, image.colours, shape};
    return encodeRgbPng(shape.width, shape.height, RgbRows{scaleRow, &scaler}, sink);
}

}  // namespace

const SnapshotFormat ThumbnailFormat = {"png", ScreenBytes, encodeThumbnail};
