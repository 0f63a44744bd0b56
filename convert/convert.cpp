#include "convert/convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "convert/headless.h"
#include "convert/png_encoder.h"
#include "convert/thumbnail_png.h"
#include "decode/layout.h"
#include "decode/show.h"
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
SnapshotName Names;

static_assert(BmpPixelOffset <= sizeof Work && ScreenWidth <= sizeof Work, "room for every encoder");

void readScreen(void*, uint16_t row, uint8_t* destination) { readScreenRow(row, destination); }

// The packed form of the two-frame layout: its load address, then this
// text, then a flag that is not 0 when the data is packed.
constexpr uint8_t PackedSignature[] = {0xF0, 0x3F, 'F', 'U', 'N', 'P', 'A', 'I', 'N', 'T',
                                       ' ', '(', 'M', 'T', ')', ' '};
constexpr size_t PackedFlagOffset = sizeof PackedSignature;
static_assert(PackedFlagOffset < PictureBufferSize, "the flag lies in the picture buffer");

bool packed(const uint8_t* picture) {
    return std::memcmp(picture, PackedSignature, sizeof PackedSignature) == 0 && picture[PackedFlagOffset] != 0;
}

const SnapshotFormat& formatOf(OutputKind kind) {
    switch (kind) {
        case OutputKind::Bmp: return BmpFormat;
        case OutputKind::Png: return PngFormat;
        case OutputKind::Thumbnail: break;
    }
    return ThumbnailFormat;
}

Result resultOf(Outcome outcome, const char* reason = nullptr) {
    Result result{outcome, {}, 0, 0};
    if (reason != nullptr) std::snprintf(result.reason, sizeof result.reason, "%s", reason);
    return result;
}

std::string reason(const Result& result) {
    return result.reason[0] != 0 ? std::string(" (") + result.reason + ")" : "";
}

// The output's name in lines on standard error ("standard output" for it).
std::string outputName(const char* output) {
    return std::strcmp(output, headless::StandardOutput) == 0 ? "standard output" : output;
}

}  // namespace

Result convertPicture(const Conversion& c) {
    headless::takeOpenError();
    headless::takeFailure();
    headless::takeReadLength();
    // Thumbnails always show two frames in mixed colours. The screen is the
    // converter's own: a picture drawn and then refused shows nowhere.
    const ShownPicture shown =
        showPicture(c.picture, Picture, c.mixedColours || c.kind == OutputKind::Thumbnail, Colours, Registers);
    if (shown.load != LoadResult::Loaded) {
        const int error = headless::takeOpenError();
        if (shown.load == LoadResult::NotOpened && (error == ENOENT || error == ENOTDIR)) {
            return resultOf(Outcome::NotFound);
        }
        return resultOf(Outcome::NotRead, headless::takeFailure());
    }
    // A name of the picture's, or another name of the picture's file.
    if (replacesFile(c.output, c.picture)) return resultOf(Outcome::OutputIsPicture);
    const Layout* layout = shown.layout;
    if (layout == nullptr) return resultOf(Outcome::UnknownLayout);
    // The file's own length tells a short picture. A packed picture's data
    // is its unpacked length, which loading does not report: packed pictures
    // (told by their header, which unpacking keeps) are not judged here.
    const int64_t read = headless::takeReadLength();
    const uint16_t needed = layoutDataBytes(*layout);
    const bool isShort = !packed(Picture) && read >= 0 && read < needed;
    if (std::strlen(c.output) > MaxNameLength) return resultOf(Outcome::NotWritten, std::strerror(ENAMETOOLONG));

    std::strcpy(Names.output, c.output);
    const ThumbnailOptions thumbnail{c.thumbnailSide};
    const SnapshotImage image{RowSource{readScreen, nullptr}, &Colours, Work, sizeof Work,
                              c.kind == OutputKind::Thumbnail ? &thumbnail : nullptr};
    headless::takeFailure();
    if (saveImage(c.picture, formatOf(c.kind), image, Names) != SaveResult::Saved) {
        return resultOf(Outcome::NotWritten, headless::takeFailure());
    }
    Result converted = resultOf(Outcome::Converted);
    if (isShort) {
        converted.pictureBytes = static_cast<uint32_t>(read);
        converted.layoutBytes = needed;
    }
    return converted;
}

std::string describeFailure(const Conversion& c, Result result) {
    switch (result.outcome) {
        case Outcome::Converted: return "converted";
        case Outcome::NotFound: return "not found";
        case Outcome::NotRead: return "cannot read" + reason(result);
        case Outcome::UnknownLayout: return "unknown layout (not a $3C00, $3B00 or $3FF0 picture)";
        case Outcome::OutputIsPicture: return "output " + outputName(c.output) + " is the picture itself";
        case Outcome::NotWritten: break;
    }
    return "cannot write " + outputName(c.output) + reason(result);
}

std::string describeWarning(const Result& result) {
    if (result.layoutBytes == 0) return "";
    return "shorter than its layout (" + std::to_string(result.pictureBytes) + " of " +
           std::to_string(result.layoutBytes) + " bytes): the rest is drawn black";
}
