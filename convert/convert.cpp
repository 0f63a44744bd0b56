#include "convert/convert.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "convert/headless.h"
#include "convert/png_encoder.h"
#include "convert/thumbnail.h"
#include "decode/layout.h"
#include "decode/picture.h"
#include "decode/render.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "snapshot/bmp.h"
#include "snapshot/save.h"

namespace {

uint8_t Picture[PictureBufferSize];
ColourTable Colours;
RegisterTriples Registers;
// The encoders' work buffer: the largest need is a whole screen (thumbnails).
uint8_t Work[ScreenBytes];
SnapshotNames Names;

static_assert(BmpPixelOffset <= sizeof Work && ScreenWidth <= sizeof Work, "room for every encoder");

void readScreen(void*, uint16_t row, uint8_t* destination) { readScreenRow(row, destination); }

// True when `output` exists and is the same file as `picture` (a hard link
// or a symbolic link to it counts, and so does another spelling of its path).
bool isSameFile(const char* output, const char* picture) {
    struct stat o;
    struct stat p;
    return stat(output, &o) == 0 && stat(picture, &p) == 0 && o.st_dev == p.st_dev && o.st_ino == p.st_ino;
}

const SnapshotFormat& formatOf(OutputKind kind) {
    switch (kind) {
        case OutputKind::Bmp: return BmpFormat;
        case OutputKind::Png: return PngFormat;
        case OutputKind::Thumbnail: break;
    }
    return ThumbnailFormat;
}

Result failed(Outcome outcome, int error = 0) { return Result{outcome, error}; }

std::string reason(int error) { return error != 0 ? std::string(" (") + std::strerror(error) + ")" : ""; }

}  // namespace

Result convertPicture(const Conversion& c) {
    headless::takeLastError();
    const LoadResult loaded = loadPicture(c.picture, Picture);
    if (loaded != LoadResult::Loaded) {
        const int error = headless::takeLastError();
        if (loaded == LoadResult::NotOpened && (error == ENOENT || error == ENOTDIR)) return failed(Outcome::NotFound);
        return failed(Outcome::NotRead, error);
    }
    if (isSameFile(c.output, c.picture)) return failed(Outcome::OutputIsPicture);
    const Layout* layout = findLayout(Picture);
    if (layout == nullptr) return failed(Outcome::UnknownLayout);
    if (std::strlen(c.output) > MaxNameLength) return failed(Outcome::NotWritten, ENAMETOOLONG);

    // Thumbnails always show two frames in mixed colours.
    const RenderMode mode = renderModeFor(*layout, c.mixedColours || c.kind == OutputKind::Thumbnail);
    setVideoMode(GraphicsMode);
    makePalette(mode == RenderMode::Mixed, Colours, Registers);
    renderPicture(Picture, *layout, mode);

    if (c.kind == OutputKind::Thumbnail) selectThumbnailSide(c.thumbnailSide);
    std::strcpy(Names.output, c.output);
    const SnapshotImage image{RowSource{readScreen, nullptr}, &Colours, Work, sizeof Work};
    headless::takeLastError();
    if (saveImage(c.picture, formatOf(c.kind), image, Names) != SaveResult::Saved) {
        return failed(Outcome::NotWritten, headless::takeLastError());
    }
    return Result{Outcome::Converted, 0};
}

std::string describeFailure(const Conversion& c, Result result) {
    switch (result.outcome) {
        case Outcome::Converted: return "converted";
        case Outcome::NotFound: return "not found";
        case Outcome::NotRead: return "cannot read" + reason(result.error);
        case Outcome::UnknownLayout: return "unknown layout (not a $3C00, $3B00 or $3FF0 picture)";
        case Outcome::OutputIsPicture: return std::string("output ") + c.output + " is the picture itself";
        case Outcome::NotWritten: break;
    }
    return std::string("cannot write ") + c.output + reason(result.error);
}
