#include "convert/convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "convert/headless.h"
#include "convert/plan.h"
#include "convert/png_encoder.h"
#include "convert/thumbnail_png.h"
#include "decode/layout.h"
#include "decode/packed.h"
#include "decode/picture.h"
#include "decode/show.h"
#include "disk/d64.h"
#include "palette/choice.h"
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

static_assert(BmpPixelOffset <= sizeof Work && ScreenWidth * MaxPngScale <= sizeof Work, "room for every encoder");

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

// A disk image's file loaded as loadPicture loads a file of its bytes (the
// buffer's defined start, at most a buffer of bytes, a packed picture
// unpacked), then shown; `stored` gets the bytes read.
ShownPicture showDiskFile(const Conversion& c, bool mixed, uint32_t& stored) {
    startPicture(Picture);
    const DiskFileRead read =
        readDiskFile(diskImage(c.diskBytes, c.diskSize), c.track, c.sector, Picture, PictureBufferSize);
    stored = read.stored;
    if (read.result == DiskReadResult::CannotRead) return ShownPicture{LoadResult::NotRead, nullptr, RenderMode::Single};
    unpackPicture(Picture);
    return showLoadedPicture(c.picture, Picture, mixed, Colours, Registers);
}

}  // namespace

Result convertPicture(const Conversion& c) {
    headless::takeOpenError();
    headless::takeFailure();
    headless::takeReadLength();
    headless::expectFile(c.file.place, c.file.number);
    // Thumbnails always show two frames in mixed colours. The screen is the
    // converter's own: a picture drawn and then refused shows nowhere.
    const bool mixed = c.mixedColours || c.kind == OutputKind::Thumbnail;
    uint32_t fromDisk = 0;
    const ShownPicture shown = c.image != nullptr ? showDiskFile(c, mixed, fromDisk)
                                                  : showPicture(c.picture, Picture, mixed, Colours, Registers);
    if (shown.load != LoadResult::Loaded) {
        const int error = headless::takeOpenError();
        if (shown.load == LoadResult::NotOpened && (error == ENOENT || error == ENOTDIR)) {
            return resultOf(Outcome::NotFound);
        }
        if (c.image != nullptr) return resultOf(Outcome::NotRead, "its sector chain is damaged");
        return resultOf(Outcome::NotRead, headless::takeFailure());
    }
    // A name of the picture's, or another name of the picture's file (for a
    // file of a disk image, of the image's).
    const char* source = c.image != nullptr ? c.image : c.picture;
    if (replacesFile(c.output, source)) return resultOf(Outcome::OutputIsPicture);
    const Layout* layout = shown.layout;
    if (layout == nullptr) return resultOf(Outcome::UnknownLayout);
    // The file's own length tells a short picture. A packed picture's data
    // is its unpacked length, which loading does not report: packed pictures
    // (told by their header, which unpacking keeps) are not judged here.
    const int64_t read = c.image != nullptr ? int64_t{fromDisk} : headless::takeReadLength();
    const uint16_t needed = layoutDataBytes(*layout);
    const bool isShort = !packed(Picture) && read >= 0 && read < needed;
    if (std::strlen(c.output) > MaxNameLength) return resultOf(Outcome::NotWritten, std::strerror(ENAMETOOLONG));

    std::vector<std::string> made;
    if (c.folder != nullptr) {
        std::string why;
        if (!c.system->makeFolder(c.folder, made, why)) return resultOf(Outcome::FolderNotMade, why.c_str());
    }
    // The BMP in the viewer's own palette is the snapshot, byte for byte;
    // every other output holds the colours the screen shows.
    if (c.kind != OutputKind::Bmp || c.palette != nullptr) {
        screenColours(c.palette, shown.mode == RenderMode::Mixed, Colours);
    }
    std::strcpy(Names.output, c.output);
    const ThumbnailOptions thumbnail{c.thumbnailSide};
    const PngOptions png{c.scale, c.aspect};
    const void* const options = c.kind == OutputKind::Thumbnail ? static_cast<const void*>(&thumbnail)
                                : c.kind == OutputKind::Png     ? static_cast<const void*>(&png)
                                                                : nullptr;
    const SnapshotImage image{RowSource{readScreen, nullptr}, &Colours, Work, sizeof Work, options};
    headless::takeFailure();
    if (saveImage(source, formatOf(c.kind), image, Names) != SaveResult::Saved) {
        const Result failed = resultOf(Outcome::NotWritten, headless::takeFailure());
        if (!made.empty()) removeEmptyFolders(*c.system, made);
        return failed;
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
        case Outcome::FolderNotMade: return std::string("cannot create the folder ") + c.folder + reason(result);
        case Outcome::NotWritten: break;
    }
    return "cannot write " + outputName(c.output) + reason(result);
}

std::string describeWarning(const Result& result) {
    if (result.layoutBytes == 0) return "";
    return "shorter than its layout (" + std::to_string(result.pictureBytes) + " of " +
           std::to_string(result.layoutBytes) + " bytes): the rest is drawn black";
}
