// One conversion: a picture file loaded, recognised and drawn by the core
// exactly as the viewer draws it, then saved in the asked-for format through
// the core's safe writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/png_encoder.h"
#include "palette/choice.h"

struct PlanSystem;

// Which file a name reaches, as two numbers the system gives (its device or
// volume, and its number there); 0 and 0 for none known.
struct FileKey {
    uint64_t place = 0;
    uint64_t number = 0;
    bool operator<(const FileKey& o) const { return place != o.place ? place < o.place : number < o.number; }
    bool operator==(const FileKey& o) const { return place == o.place && number == o.number; }
    bool operator!=(const FileKey& o) const { return !(*this == o); }
};

enum class OutputKind : uint8_t {
    Bmp,        // the viewer's F10 snapshot, byte for byte
    Png,        // 320 x 200 indexed PNG of the screen's colours
    Thumbnail,  // RGB PNG scaled to fit a square, two frames in mixed colours
};

struct Conversion {
    const char* picture;
    const char* output;
    bool mixedColours;       // -m: two-frame pictures in mixed colours
    OutputKind kind;
    uint32_t thumbnailSide;  // Thumbnail: the square it fits in
    // A folder made (with the folders above it that are missing) once the
    // picture is recognised, just before its output is written, by
    // `system`; removed again when the output is not written. Null for none.
    const char* folder = nullptr;
    const PlanSystem* system = nullptr;
    // The file a walk found at `picture`: another file there when it is
    // opened (a folder on the way swapped for a link, the picture replaced)
    // is not read. None known: any.
    FileKey file{};
    // The palette of every output, nullptr for the viewer's own: a BMP then
    // holds the snapshot's colours (register values times 4), a PNG the
    // screen's (screenColours).
    const PaletteColours* palette = nullptr;
    // Png: each screen pixel as scale x scale pixels, and the pixel shape
    // stated (none when nullptr). Thumbnails and BMP files take neither.
    uint8_t scale = 1;
    const PixelAspect* aspect = nullptr;
    // A picture that is a file of a disk image: the image file it comes from
    // (which no output may replace), the image's bytes (`diskSize` of them)
    // and the file's first sector. `image` is null for a picture that is a
    // file of its own.
    const char* image = nullptr;
    const uint8_t* diskBytes = nullptr;
    uint32_t diskSize = 0;
    uint8_t track = 0;
    uint8_t sector = 0;
};

enum class Outcome : uint8_t {
    Converted,
    NotFound,         // the picture does not exist
    NotRead,          // the picture exists but does not open or read (a folder, no permission)
    UnknownLayout,    // no recognised load address
    OutputIsPicture,  // the output names the picture file itself
    FolderNotMade,    // the output's folder could not be made
    NotWritten,       // the output could not be stored; an old output is left as it was
};

// Room for the reason of a failure, the system's text or the file code's.
constexpr size_t ReasonSize = 96;

struct Result {
    Outcome outcome;
    char reason[ReasonSize];  // why NotRead or NotWritten, empty when not known
    // A picture that was drawn although its file is shorter than its
    // layout's data: the file's length and the layout's (0 and 0 otherwise).
    uint32_t pictureBytes;
    uint16_t layoutBytes;
};

// Converts one picture: the file `picture`, or a disk image's file read by
// its sector chain, loaded as the viewer loads a file (a packed picture
// unpacked). Uses the core's static buffers: one conversion at a time in a
// process. A conversion that makes no output leaves no folder it made.
Result convertPicture(const Conversion& conversion);

// Why `result` failed, for a line on standard error: "not found",
// "cannot write OUTPUT (reason)" and the like.
std::string describeFailure(const Conversion& conversion, Result result);

// The warning of a picture shorter than its layout's data, for a line on
// standard error; empty when there is none.
std::string describeWarning(const Result& result);
