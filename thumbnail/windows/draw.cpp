#include "thumbnail/windows/draw.h"

#include "decode/show.h"
#include "palette/choice.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "thumbnail/windows/files.h"

namespace {

uint8_t Picture[PictureBufferSize];
ColourTable Colours;
RegisterTriples Registers;
// One thumbnail row, red, green, blue per pixel, at the widest shape.
uint8_t Row[3 * thumbnailShape(MaxThumbnailSide).width];

constexpr uint32_t Opaque = 0xFF000000u;

}  // namespace

bool drawThumbnail(const uint8_t* file, uint32_t length, ThumbnailShape shape, uint32_t* pixels) {
    // The screen as a mode switch leaves it, for the picture drawn next.
    __builtin_memset(ScreenMemory, 0, sizeof ScreenMemory);
    holdPicture(file, length);
    // Thumbnails show two frames in mixed colours, as the converter's do.
    const ShownPicture shown = showPicture("stream", Picture, true, Colours, Registers, ShowOn::ScreenOnly);
    holdPicture(nullptr, 0);
    if (shown.load != LoadResult::Loaded || shown.layout == nullptr) return false;
    // In the colours the screen shows, as every thumbnail.
    screenColours(nullptr, shown.mode == RenderMode::Mixed, Colours);
    for (uint32_t y = 0; y < shape.height; ++y) {
        scaleThumbnailRow(ScreenMemory, Colours, shape, y, Row);
        for (uint32_t x = 0; x < shape.width; ++x) {
            const uint8_t* rgb = Row + 3 * x;
            *pixels++ = Opaque | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
        }
    }
    return true;
}
