// The page's grid of pictures: the entry points that draw one file of the
// page's folder as a thumbnail. Like the converter, it loads, recognises and
// draws a picture with the core's showPicture (into the screen alone, the
// page's view left as it is) and scales the screen with the thumbnail leaf;
// it draws on the screen the view shows, so the page calls it only while no
// run shows a picture.
#include <emscripten.h>

#include "decode/show.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "platform/web/palette_choice.h"
#include "thumbnail/thumbnail.h"

namespace {

// Each picture scaled to fit GridSide, two-frame pictures in mixed colours.
constexpr uint32_t GridSide = 160;
constexpr ThumbnailShape GridShape = thumbnailShape(GridSide);
static_assert(GridShape.width == 160 && GridShape.height == 100, "page.js draws 160 x 100 thumbnails");

char GridName[MaxNameLength + 1];
uint8_t GridPicture[PictureBufferSize];
ColourTable GridColours;
RegisterTriples GridRegisters;
uint8_t GridRow[GridShape.width * 3];
uint32_t GridPixels[GridShape.width * GridShape.height];  // red, green, blue, alpha per pixel

// What webThumbnail answers; page.js knows them by number.
enum class GridTile : int { Drawn = 0, NotAPicture = 1, NotRead = 2 };

}  // namespace

extern "C" {

// Where the page puts the zero-terminated name of a grid picture, and how
// many bytes fit, the terminator included.
EMSCRIPTEN_KEEPALIVE char* webGridName() { return GridName; }
EMSCRIPTEN_KEEPALIVE int webGridNameRoom() { return sizeof GridName; }

// Draws the file named in webGridName as the grid shows it: loaded from the
// page's folder as a run loads it, drawn on the screen (two frames in mixed
// colours) and scaled into webGridPixels, in the screen's colours of the
// chosen palette.
EMSCRIPTEN_KEEPALIVE int webThumbnail() {
    // The screen as a mode switch leaves it, for the picture drawn next.
    __builtin_memset(ScreenMemory, 0, sizeof ScreenMemory);
    const ShownPicture shown =
        showPicture(GridName, GridPicture, true, GridColours, GridRegisters, ShowOn::ScreenOnly);
    if (shown.load != LoadResult::Loaded) return static_cast<int>(GridTile::NotRead);
    if (shown.layout == nullptr) return static_cast<int>(GridTile::NotAPicture);
    screenColours(pagePalette(), shown.mode == RenderMode::Mixed, GridColours);
    uint32_t* pixel = GridPixels;
    for (uint32_t row = 0; row < GridShape.height; ++row) {
        scaleThumbnailRow(ScreenMemory, GridColours, GridShape, row, GridRow);
        for (uint32_t x = 0; x < GridShape.width; ++x) {
            const uint8_t* rgb = GridRow + 3 * x;
            *pixel++ = 0xFF000000u | (uint32_t{rgb[2]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[0];
        }
    }
    return static_cast<int>(GridTile::Drawn);
}

EMSCRIPTEN_KEEPALIVE const uint32_t* webGridPixels() { return GridPixels; }

}  // extern "C"
