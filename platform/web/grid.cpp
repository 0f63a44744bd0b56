// The page's grid: the gallery model over the files given to the page, and
// the entry points that list a place, draw its tiles and read its files.
// The page keeps the files as a tree of paths ("/" its root, "/" between
// parts); the model lists and reads them through GalleryFiles, whose two
// services ask the page (pageList, pageListed, pageReadPath). A tile is the
// core's drawing of the picture (into the screen alone, the view left as it
// is) scaled to 160 x 100 by `thumbnail/`; it draws on the screen the view
// shows, so the page draws tiles only while no run shows a picture.
#include <emscripten.h>

#include "app/flow.h"
#include "decode/packed.h"
#include "decode/show.h"
#include "gallery/gallery.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "platform/web/palette_choice.h"
#include "thumbnail/thumbnail.h"

namespace {

// Each picture scaled to fit GridSide, two-frame pictures in mixed colours.
constexpr uint32_t GridSide = 160;
constexpr ThumbnailShape GridShape = thumbnailShape(GridSide);
static_assert(GridShape.width == 160 && GridShape.height == 100, "page.js draws 160 x 100 thumbnails");

gallery::Gallery Place;
gallery::DiskBuffer Disk;
char PathText[gallery::MaxPathBytes];    // a path the page hands over
char ListedName[gallery::MaxPathBytes];  // one name of a listing, from the page
uint8_t FileBytes[PictureBufferSize];    // a file of the place as a run reads it
uint8_t GridPicture[PictureBufferSize];
ColourTable GridColours;
RegisterTriples GridRegisters;
uint8_t GridRow[GridShape.width * 3];
uint32_t GridPixels[GridShape.width * GridShape.height];  // red, green, blue, alpha per pixel

// What webThumbnail answers; page.js knows them by number.
enum class GridTile : int { Drawn = 0, NotAPicture = 1, NotRead = 2 };

}  // namespace

// The page's tree. pageList answers the number of entries of the folder
// `path` (-1 when it is none) and keeps them for pageListed, which writes the
// name of entry `index` (UTF-8, no terminator) into `name` and answers its
// length (-1 when it does not fit in `room`), and pageListedKind (Listed).
// pageReadPath copies up to `count` bytes of the file `path` into `buffer`
// and answers how many, or -1 when it cannot be read.
EM_JS(int, pageList, (const char* path), { return Page.tree.list(Page.name(path)); });
EM_JS(int, pageListed, (int index, char* name, int room), { return Page.tree.listed(index, name, room); });
EM_JS(int, pageListedKind, (int index), { return Page.tree.kind(index); });
EM_JS(int, pageReadPath, (const char* path, uint8_t* buffer, int count), {
    return Page.tree.read(Page.name(path), buffer, count);
});

namespace {

bool listFolder(void*, const char* path, gallery::ListSink sink) {
    const int count = pageList(path);
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
        const int length = pageListed(i, ListedName, sizeof ListedName);
        if (length < 0) continue;
        gallery::listed(sink, ListedName, static_cast<uint32_t>(length), static_cast<gallery::Listed>(pageListedKind(i)));
    }
    return true;
}

int32_t readPath(void*, const char* path, uint8_t* buffer, uint32_t count) {
    return pageReadPath(path, buffer, static_cast<int>(count));
}

constexpr gallery::GalleryFiles Files{listFolder, readPath, nullptr};

static_assert(static_cast<int>(gallery::Listed::Folder) == 0 && static_cast<int>(gallery::Listed::File) == 1,
              "page.js knows the kinds of a listing by number");
static_assert(static_cast<int>(gallery::Opened::Place) == 0 && static_cast<int>(gallery::Opened::Picture) == 1,
              "page.js knows what opening did by number");

}  // namespace

extern "C" {

// Where the page puts a zero-terminated path, and how many bytes fit.
EMSCRIPTEN_KEEPALIVE char* webGalleryPath() { return PathText; }
EMSCRIPTEN_KEEPALIVE int webGalleryPathRoom() { return sizeof PathText; }

// The most bytes of a file the page keeps: a disk image whole.
EMSCRIPTEN_KEEPALIVE int webDiskRoom() { return sizeof Disk.bytes; }

// Lists the place (folder or disk image) named in webGalleryPath: 1, or 0
// with the gallery as it was.
EMSCRIPTEN_KEEPALIVE int webGalleryOpen() { return Place.open(PathText, Files) ? 1 : 0; }

// Lists the place above, the place left selected: 1, or 0 at the top.
EMSCRIPTEN_KEEPALIVE int webGalleryUp() { return Place.goUp(Files) ? 1 : 0; }

// Opens entry `index`: a place is listed (0), a picture is viewed (1),
// anything else does nothing (2).
EMSCRIPTEN_KEEPALIVE int webGalleryOpenEntry(int index) {
    Place.select(index);
    return static_cast<int>(Place.openSelected(Files));
}

// The place listed, its entries in the order shown, each entry's name,
// detail, group (gallery::Group) and words, and the selection.
EMSCRIPTEN_KEEPALIVE const char* webGalleryPlace() { return Place.place(); }
EMSCRIPTEN_KEEPALIVE int webGalleryCount() { return static_cast<int>(Place.count()); }
EMSCRIPTEN_KEEPALIVE const char* webGalleryName(int index) { return Place.name(static_cast<uint32_t>(index)); }
EMSCRIPTEN_KEEPALIVE int webGalleryGroup(int index) {
    return static_cast<int>(gallery::groupOf(Place.detail(static_cast<uint32_t>(index))));
}
EMSCRIPTEN_KEEPALIVE const char* webGalleryDetail(int index) {
    return gallery::detailText(Place.detail(static_cast<uint32_t>(index)));
}
EMSCRIPTEN_KEEPALIVE int webGallerySelected() { return static_cast<int>(Place.selected()); }

// Reads the file of entry `index` into webGalleryFileBytes as a run reads it
// (its first PictureBufferSize bytes; on a disk image along its sector
// chain): its length as kept, or -1 when it cannot be read.
EMSCRIPTEN_KEEPALIVE int webGalleryFile(int index) {
    gallery::PictureAt at;
    if (!Place.pictureAt(static_cast<uint32_t>(index), at)) return -1;
    if (!at.onDisk) return readPath(nullptr, at.path, FileBytes, sizeof FileBytes);
    const int32_t size = readPath(nullptr, at.path, Disk.bytes, sizeof Disk.bytes);
    if (size < 0) return -1;
    const DiskImage image = diskImage(Disk.bytes, static_cast<uint32_t>(size));
    const DiskFileRead file = readDiskFile(image, at.track, at.sector, FileBytes, sizeof FileBytes);
    return file.result == DiskReadResult::CannotRead ? -1 : static_cast<int>(file.stored);
}
EMSCRIPTEN_KEEPALIVE const uint8_t* webGalleryFileBytes() { return FileBytes; }

// Draws entry `index` as the grid shows it: read through the model, drawn
// on the screen (two frames in mixed colours) and scaled into
// webGridPixels, in the screen's colours of the chosen palette.
EMSCRIPTEN_KEEPALIVE int webThumbnail(int index) {
    gallery::PictureAt at;
    if (!Place.pictureAt(static_cast<uint32_t>(index), at) || !gallery::readPicture(Files, at, GridPicture, Disk)) {
        return static_cast<int>(GridTile::NotRead);
    }
    // The screen as a mode switch leaves it, for the picture drawn next.
    __builtin_memset(ScreenMemory, 0, sizeof ScreenMemory);
    const ShownPicture shown =
        showLoadedPicture(at.path, GridPicture, true, GridColours, GridRegisters, ShowOn::ScreenOnly);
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

// The name of the picture the run shows, and whether it is in mixed colours.
EMSCRIPTEN_KEEPALIVE const char* webPictureName() { return PictureName; }
EMSCRIPTEN_KEEPALIVE int webShownMixed() { return MixedColours ? 1 : 0; }

// The layout words of the picture the run shows (as the gallery words it),
// told from the first bytes of its file.
EMSCRIPTEN_KEEPALIVE const char* webShownLayout() {
    uint8_t head[PackedHeaderBytes] = {};
    FileHandle handle;
    if (openRead(PictureName, handle)) {
        readFile(handle, head, sizeof head);
        closeFile(handle);
    }
    const gallery::Detail detail = gallery::classifyHead(head);
    return gallery::groupOf(detail) == gallery::Group::Picture ? gallery::detailText(detail) : "";
}

}  // extern "C"
