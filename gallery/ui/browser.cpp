#include "gallery/ui/browser.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "decode/show.h"
#include "platform/platform.h"
#include "platform/vga_palette.h"
#include "snapshot/bmp.h"
#include "snapshot/save.h"

namespace {

constexpr char Usage[] =
    "Usage: quillet-gallery [FOLDER | DISK | PICTURE...]\n"
    "       quillet-gallery --pictures\n"
    "Browses the C64 FLI pictures of FOLDER (the current folder when none is given), of the disk\n"
    "image DISK (.d64), or of the folder of PICTURE, shown at once; several names are browsed as\n"
    "a place of their own. --pictures starts in the user's Pictures folder (or home).\n";

// The title of the place of the names given.
constexpr char GivenPlace[] = "the names given";

constexpr int NameCharacters = (GalleryCellWidth - 4) / CharacterWidth;
constexpr int Frame = 2;  // the selection's outline

struct Colour {
    uint8_t red, green, blue;
};
constexpr Colour Background = {24, 24, 28};
constexpr Colour Selection = {235, 200, 80};
constexpr Colour Placeholder = {56, 56, 62};
constexpr Colour FolderColour = {196, 156, 88};
constexpr Colour DiskColour = {110, 130, 170};
constexpr Colour OtherColour = {40, 40, 46};
constexpr Colour TextColour = {225, 225, 225};
constexpr Colour QuietText = {150, 150, 155};
constexpr Colour Black = {0, 0, 0};

// On the heap: a static record with its mixed switch already on would be
// stored whole, almost a megabyte, in the program file.
gallery::Gallery& Model = *new gallery::Gallery();
BrowserHost Host{};
TileWorkers Workers;

int Width = GalleryStartWidth;
int Height = GalleryStartHeight;
int FirstRow = 0;  // the grid row shown at the top
bool Quit = false;

// The picture viewed: its screen and colours as the viewer has them, and
// its path, read through the platform's file services (so that its F10
// snapshot is saved exactly as the viewer saves it).
uint8_t PictureBuffer[PictureBufferSize];
uint8_t ViewScreen[ScreenBytes];
ColourTable ViewColours;
RegisterTriples ViewRegisters;
uint16_t ViewRegisterCount = 0;
bool ViewShown = false;
char ViewPath[gallery::MaxPathBytes];
SnapshotName Snapshot;

uint32_t valueOf(const Canvas& canvas, Colour c) { return canvas.map(canvas.context, c.red, c.green, c.blue); }

int columnsFor(int width) { return std::max(1, (width - 2 * GalleryMargin) / GalleryCellWidth); }
int rowsFor(int height) { return std::max(1, (height - GalleryTopBar) / GalleryCellHeight); }

// The grid's shape in the window as it is now.
struct Grid {
    int columns;
    int rows;  // rows that fit in the window
};

Grid grid() { return Grid{columnsFor(Width), rowsFor(Height)}; }

// A path in the system's own form.
std::string shownPath(const char* path) { return Host.systemPath != nullptr ? Host.systemPath(path) : path; }

// Keeps the selection within the rows shown.
void scrollToSelection() {
    const Grid g = grid();
    const int row = static_cast<int>(Model.selected()) / g.columns;
    if (row < FirstRow) FirstRow = row;
    if (row >= FirstRow + g.rows) FirstRow = row - g.rows + 1;
    const int lastRow = (static_cast<int>(Model.count()) + g.columns - 1) / g.columns;
    FirstRow = std::max(0, std::min(FirstRow, lastRow - g.rows));
}

// The tiles wanted, the most wanted first: those in view, then outward
// from them, alternately after and before.
void wantTiles() {
    const Grid g = grid();
    const int count = static_cast<int>(Model.count());
    const int first = std::min(count, FirstRow * g.columns);
    const int end = std::min(count, (FirstRow + g.rows) * g.columns);
    std::vector<uint32_t> order;
    order.reserve(static_cast<size_t>(count));
    for (int i = first; i < end; ++i) order.push_back(static_cast<uint32_t>(i));
    for (int step = 0; end + step < count || first - 1 - step >= 0; ++step) {
        if (end + step < count) order.push_back(static_cast<uint32_t>(end + step));
        if (first - 1 - step >= 0) order.push_back(static_cast<uint32_t>(first - 1 - step));
    }
    Workers.want(order);
}

// A new place listed: its tiles start.
void placeChanged() {
    std::vector<std::unique_ptr<gallery::PictureAt>> pictures(Model.count());
    for (uint32_t i = 0; i < Model.count(); ++i) {
        if (gallery::groupOf(Model.detail(i)) != gallery::Group::Picture) continue;
        auto at = std::make_unique<gallery::PictureAt>();
        if (Model.pictureAt(i, *at)) pictures[i] = std::move(at);
    }
    Workers.setFolder(std::move(pictures));
    FirstRow = 0;
    scrollToSelection();
    wantTiles();
}

std::string placeName() { return Model.place()[0] != 0 ? shownPath(Model.place()) : std::string(GivenPlace); }

// An entry's name as shown: in the place of the names given, a path's last part.
const char* shownName(uint32_t index) {
    const char* name = Model.name(index);
    const char* slash = std::strrchr(name, '/');
    return Model.place()[0] == 0 && slash != nullptr && slash[1] != 0 ? slash + 1 : name;
}

// Shows the selected picture as the viewer would with the mixed switch: a
// file through the platform's file services, as the viewer reads it; a file
// on a disk image from the image.
void showSelected() {
    ViewShown = false;
    if (!Model.pathOf(Model.selected(), ViewPath, sizeof(ViewPath))) return;
    const std::string path = shownPath(ViewPath);
    if (path.size() >= sizeof(ViewPath)) return;
    std::memcpy(ViewPath, path.c_str(), path.size() + 1);
    static gallery::PictureAt at;
    static gallery::DiskBuffer disk;
    if (Model.onDisk() && (!Model.pictureAt(Model.selected(), at) ||
                           !gallery::readPicture(Host.files, at, PictureBuffer, disk))) {
        return;
    }
    const std::lock_guard<std::mutex> hold(ScreenLock);
    const ShownPicture shown =
        Model.onDisk()
            ? showLoadedPicture(ViewPath, PictureBuffer, Model.mixed(), ViewColours, ViewRegisters, ShowOn::ScreenOnly)
            : showPicture(ViewPath, PictureBuffer, Model.mixed(), ViewColours, ViewRegisters, ShowOn::ScreenOnly);
    if (shown.load != LoadResult::Loaded || shown.layout == nullptr) return;
    ViewRegisterCount = shown.mode == RenderMode::Mixed ? PaletteEntries : C64Colours;
    for (uint16_t row = 0; row < ScreenHeight; ++row) readScreenRow(row, ViewScreen + row * ScreenWidth);
    ViewShown = true;
}

void readView(void*, uint16_t row, uint8_t* destination) {
    std::memcpy(destination, ViewScreen + row * ScreenWidth, ScreenWidth);
}

// F10: the viewer's snapshot of the picture viewed, next to it. On a disk
// image its name lies inside the image, where no file can be made: the
// snapshot is refused as the viewer refuses one it cannot store.
void takeSnapshot() {
    if (!ViewShown) return;
    const SnapshotImage image{RowSource{readView, nullptr}, &ViewColours, PictureBuffer, PictureBufferSize};
    saveSnapshot(ViewPath, BmpFormat, image, Snapshot);
}

// ---- Drawing

// The tile of a file that shows no picture: why not.
void drawReason(const Canvas& canvas, Box tileBox, const char* reason) {
    fillBox(canvas, tileBox, valueOf(canvas, OtherColour));
    drawText(canvas, tileBox.x + 4, tileBox.y + (tileBox.height - GlyphHeight) / 2, reason, valueOf(canvas, QuietText),
             (tileBox.width - 8) / CharacterWidth);
}

void drawEntry(const Canvas& canvas, uint32_t index, int x, int y) {
    const Box tileBox{x + GalleryTilePad, y + GalleryTilePad, static_cast<int>(TileFit.width),
                      static_cast<int>(TileFit.height)};
    const gallery::Detail detail = Model.detail(index);
    switch (gallery::groupOf(detail)) {
        case gallery::Group::Place:
            if (detail == gallery::Detail::Disk) {
                // A disk: a square sleeve, its hub and its head window.
                const int side = tileBox.height - 8;
                const Box sleeve{tileBox.x + (tileBox.width - side) / 2, tileBox.y + 4, side, side};
                fillBox(canvas, sleeve, valueOf(canvas, DiskColour));
                fillBox(canvas, Box{sleeve.x + side / 2 - 5, sleeve.y + side / 2 - 5, 10, 10}, valueOf(canvas, Background));
                fillBox(canvas, Box{sleeve.x + side / 2 - 3, sleeve.y + side - 16, 6, 14}, valueOf(canvas, Background));
            } else {
                // A folder: a tab and a body.
                fillBox(canvas, Box{tileBox.x + 8, tileBox.y + 8, 30, 8}, valueOf(canvas, FolderColour));
                fillBox(canvas, Box{tileBox.x + 8, tileBox.y + 14, tileBox.width - 16, tileBox.height - 22},
                        valueOf(canvas, FolderColour));
            }
            break;
        case gallery::Group::Picture:
            if (const uint8_t* rgb = Workers.tile(index)) {
                drawRgb(canvas, tileBox.x, tileBox.y, rgb, tileBox.width, tileBox.height);
            } else if (Workers.failed(index)) {
                drawReason(canvas, tileBox, gallery::detailText(gallery::Detail::CannotBeRead));
            } else {
                fillBox(canvas, tileBox, valueOf(canvas, Placeholder));
            }
            break;
        case gallery::Group::Other:
            drawReason(canvas, tileBox, gallery::detailText(detail));
            break;
    }
    if (index == Model.selected()) {
        frameBox(canvas, Box{x + 2, y + 2, GalleryCellWidth - 4, GalleryCellHeight - 4}, Frame,
                 valueOf(canvas, Selection));
    }
    const char* name = shownName(index);
    drawText(canvas, x + (GalleryCellWidth - std::min(textLength(name), NameCharacters) * CharacterWidth) / 2,
             tileBox.y + tileBox.height + 4, name, valueOf(canvas, TextColour), NameCharacters);
}

void drawTiles(const Canvas& canvas) {
    fillBox(canvas, Box{0, 0, canvas.width, canvas.height}, valueOf(canvas, Background));
    drawText(canvas, GalleryMargin, 4, placeName().c_str(), valueOf(canvas, QuietText),
             (canvas.width - 2 * GalleryMargin) / CharacterWidth);
    const Grid g{columnsFor(canvas.width), rowsFor(canvas.height)};
    const int first = FirstRow * g.columns;
    // The row partly in view below the last whole one is drawn too.
    for (int i = first; i < static_cast<int>(Model.count()) && i < first + (g.rows + 1) * g.columns; ++i) {
        const int slot = i - first;
        drawEntry(canvas, static_cast<uint32_t>(i), GalleryMargin + slot % g.columns * GalleryCellWidth,
                  GalleryTopBar + slot / g.columns * GalleryCellHeight);
    }
    if (Model.count() == 0) {
        drawText(canvas, GalleryMargin, GalleryTopBar + 8, "no entries", valueOf(canvas, QuietText));
    }
}

// The picture as the viewer shows it: the largest whole-number scale that
// fits, centred on black; the caption (name, layout) below it.
void drawView(const Canvas& canvas) {
    fillBox(canvas, Box{0, 0, canvas.width, canvas.height}, valueOf(canvas, Black));
    const uint32_t index = Model.selected();
    std::string caption = shownName(index);
    caption += std::string(" - ") + gallery::detailText(Model.detail(index));
    if (ViewShown) {
        uint32_t colours[ColourRegisterCount];
        for (uint16_t i = 0; i < ColourRegisterCount; ++i) {
            const bool loaded = i < ViewRegisterCount;
            const uint8_t* triple = &ViewRegisters.value[i * 3];
            const RegisterColour c = loaded ? RegisterColour{triple[0], triple[1], triple[2]} : DefaultColours[i];
            colours[i] = canvas.map(canvas.context, showValue(c.red), showValue(c.green), showValue(c.blue));
        }
        const int scale = std::max(1, std::min(canvas.width / ScreenWidth, canvas.height / ScreenHeight));
        drawScreenScaled(canvas, (canvas.width - ScreenWidth * scale) / 2, (canvas.height - ScreenHeight * scale) / 2,
                         ViewScreen, colours, scale);
    } else {
        caption += " - cannot be read";
    }
    const int y = canvas.height - LineHeight - 2;
    fillBox(canvas, Box{0, y - 2, textLength(caption.c_str()) * CharacterWidth + 2 * GalleryMargin, LineHeight + 4},
            valueOf(canvas, Black));
    drawText(canvas, GalleryMargin, y, caption.c_str(), valueOf(canvas, TextColour),
             (canvas.width - 2 * GalleryMargin) / CharacterWidth);
}

// ---- Moving

void moveSelection(int64_t to) {
    Model.select(to);
    scrollToSelection();
    wantTiles();
}

void openSelection() {
    switch (Model.openSelected(Host.files)) {
        case gallery::Opened::Place: placeChanged(); break;
        case gallery::Opened::Picture: showSelected(); break;
        case gallery::Opened::Nothing: break;
    }
}

void leaveView() {
    Model.leaveView();
    scrollToSelection();
    wantTiles();
}

void tileKey(GalleryKey key) {
    const Grid g = grid();
    const int64_t at = Model.selected();
    switch (key) {
        case GalleryKey::Left: moveSelection(at - 1); break;
        case GalleryKey::Right: moveSelection(at + 1); break;
        case GalleryKey::Up: moveSelection(at - g.columns); break;
        case GalleryKey::Down: moveSelection(at + g.columns); break;
        case GalleryKey::PageUp: moveSelection(at - static_cast<int64_t>(g.columns) * g.rows); break;
        case GalleryKey::PageDown: moveSelection(at + static_cast<int64_t>(g.columns) * g.rows); break;
        case GalleryKey::Home: moveSelection(0); break;
        case GalleryKey::End: moveSelection(static_cast<int64_t>(Model.count()) - 1); break;
        case GalleryKey::Enter: openSelection(); break;
        case GalleryKey::Backspace:
            if (Model.goUp(Host.files)) placeChanged();
            break;
        case GalleryKey::Escape: Quit = true; break;
        default: break;
    }
}

void viewKey(GalleryKey key, bool repeat) {
    switch (key) {
        case GalleryKey::Left:
        case GalleryKey::PageUp:
            Model.previousPicture();
            showSelected();
            break;
        case GalleryKey::Right:
        case GalleryKey::PageDown:
            Model.nextPicture();
            showSelected();
            break;
        case GalleryKey::Mixed:
            if (repeat) break;
            Model.switchMixed();
            showSelected();
            break;
        case GalleryKey::Snapshot:
            if (!repeat) takeSnapshot();
            break;
        case GalleryKey::Escape:
        case GalleryKey::Backspace:
            if (!repeat) leaveView();
            break;
        default: break;
    }
}

// The entry under the window point (x, y), or -1.
int64_t entryAt(int x, int y) {
    const Grid g = grid();
    if (x < GalleryMargin || y < GalleryTopBar) return -1;
    const int column = (x - GalleryMargin) / GalleryCellWidth;
    if (column >= g.columns) return -1;
    const int64_t index = static_cast<int64_t>(FirstRow + (y - GalleryTopBar) / GalleryCellHeight) * g.columns + column;
    return index < static_cast<int64_t>(Model.count()) ? index : -1;
}

// Lists the folder to start in, and views the picture given: `path` is
// absolute, '/' between its parts.
// `typed` as the user typed it, for the notice.
bool startIn(const std::string& path, bool folder, const std::string& typed, const StartFiles& system) {
    const auto refused = [&](const std::string& name) {
        system.write(true, ("quillet-gallery: cannot list the folder: " + name + "\n").c_str());
        return false;
    };
    if (folder) return Model.open(path.c_str(), Host.files) || refused(typed);
    const size_t slash = path.rfind('/');
    const std::string above = slash == 0 ? "/" : path.substr(0, slash);
    if (!Model.open(above.c_str(), Host.files)) return refused(above);
    if (Model.selectName(path.substr(slash + 1).c_str())) Model.openSelected(Host.files);
    return true;
}

}  // namespace

namespace browser {

int readCommandLine(const std::vector<std::string>& arguments, const StartFiles& system,
                    std::vector<std::string>& given, std::string& start) {
    const auto notFound = [&](const std::string& name) {
        system.write(true, ("quillet-gallery: not found: " + name + "\n").c_str());
        return 1;
    };
    start.assign(1, '.');  // the current folder
    // Several names: a place of their own, each by its absolute path.
    for (size_t i = 0; i < arguments.size() && arguments.size() > 1; ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) == 0) {
            system.write(true, Usage);
            return 2;
        }
        const std::string path = system.absolute(argument);
        bool folder = false;
        if (path.empty() || !system.exists(path, folder)) return notFound(argument);
        given.push_back(path);
    }
    if (arguments.size() == 1) {
        const std::string& argument = arguments[0];
        if (argument == "--help" || argument == "-h") {
            system.write(false, Usage);
            return 0;
        }
        start = argument == "--pictures" ? system.pictures() : argument;
    }
    return -1;
}

int open(const BrowserHost& host, const StartFiles& system, const std::vector<std::string>& given,
         const std::string& start) {
    Host = host;
    if (!given.empty()) {
        if (Model.open("", Host.files)) return -1;
        system.write(true, (std::string("quillet-gallery: cannot list: ") + GivenPlace + "\n").c_str());
        return 1;
    }
    const std::string path = system.absolute(start);
    bool folder = false;
    if (path.empty() || !system.exists(path, folder)) {
        system.write(true, ("quillet-gallery: not found: " + start + "\n").c_str());
        return 1;
    }
    return startIn(path, folder, start, system) ? -1 : 1;
}

void startTiles(unsigned workers, int width, int height) {
    Width = width;
    Height = height;
    Workers.start(workers, Host.files, [](void*) { Host.tileDrawn(); }, nullptr);
    placeChanged();
    if (Model.viewing()) showSelected();
}

void stop() { Workers.stop(); }

void resized(int width, int height) {
    Width = width;
    Height = height;
    scrollToSelection();
    wantTiles();
}

void key(GalleryKey key, bool repeat) {
    if (Model.viewing()) {
        viewKey(key, repeat);
    } else if (!repeat || key != GalleryKey::Escape) {
        tileKey(key);
    }
}

void click(int x, int y, int clicks) {
    // Every second click of a run of quick ones completes a double click:
    // four quick clicks are two double clicks.
    if (Model.viewing()) {
        if (clicks % 2 == 0) leaveView();
        return;
    }
    if (const int64_t index = entryAt(x, y); index >= 0) {
        moveSelection(index);
        if (clicks % 2 == 0) openSelection();
    }
}

void wheel(int steps) {
    if (steps == 0) return;
    if (Model.viewing()) {
        viewKey(steps > 0 ? GalleryKey::PageUp : GalleryKey::PageDown, false);
    } else {
        moveSelection(static_cast<int64_t>(Model.selected()) - steps * grid().columns);
    }
}

void draw(const Canvas& canvas) {
    if (Model.viewing()) {
        drawView(canvas);
    } else {
        drawTiles(canvas);
    }
}

std::string title() {
    std::string title = GalleryTitlePrefix;
    if (Model.viewing()) {
        title += shownName(Model.selected());
        title += std::string(" (") + gallery::detailText(Model.detail(Model.selected())) + ")";
    } else {
        title += placeName();
    }
    return title;
}

bool quitting() { return Quit; }

uint32_t tilesDrawn() { return Workers.drawnCount(); }
uint32_t tilesWanted() { return Workers.tileCount(); }

}  // namespace browser
