// quillet-gallery: browsing folders of pictures in a window, over SDL2. The
// tiles of a folder, a picture viewed as the viewer shows it (its F10
// snapshot too), the keys and the mouse that move between them.
#include <SDL.h>
#include <SDL_syswm.h>
#if QUILLET_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/show.h"
#include "gallery/desktop/canvas.h"
#include "gallery/desktop/folder_files.h"
#include "gallery/desktop/font.h"
#include "gallery/desktop/start_folder.h"
#include "gallery/desktop/tiles.h"
#include "gallery/gallery.h"
#include "platform/platform.h"
#include "platform/posix/cores.h"
#include "platform/sdl/desktop.h"
#include "platform/vga_palette.h"
#include "snapshot/bmp.h"
#include "snapshot/save.h"

// The desktop platform's quit request: the gallery ends on SDL's quit event,
// so a read under way is never abandoned.
volatile std::sig_atomic_t QuitRequested = 0;

namespace {

constexpr char Usage[] =
    "Usage: quillet-gallery [FOLDER | DISK | PICTURE...]\n"
    "       quillet-gallery --pictures\n"
    "Browses the C64 FLI pictures of FOLDER (the current folder when none is given), of the disk\n"
    "image DISK (.d64), or of the folder of PICTURE, shown at once; several names are browsed as\n"
    "a place of their own. --pictures starts in the user's Pictures folder (or home).\n";

// The title of the place of the names given.
constexpr char GivenPlace[] = "the names given";

constexpr char TitlePrefix[] = "Quillet Gallery - ";

// The window's layout, in pixels: a line for the folder's path on top, then
// the grid of cells, each a tile with its name below.
constexpr int Margin = 8;
constexpr int TopBar = LineHeight + 8;
constexpr int TilePad = 8;
constexpr int CellWidth = static_cast<int>(TileFit.width) + 2 * TilePad;
constexpr int CellHeight = TilePad + static_cast<int>(TileFit.height) + 4 + LineHeight + 6;
constexpr int NameCharacters = (CellWidth - 4) / CharacterWidth;
constexpr int StartWidth = 1024;
constexpr int StartHeight = 720;
constexpr int ComfortablePercent = 85;  // of the display's usable area, room for frames and panels
constexpr int Frame = 2;  // the selection's outline

// The tile workers: as many as there are processors, up to four, which draw
// a folder of 1,000 pictures well within a second; more would only add
// their stacks and buffers to the program's memory.
constexpr unsigned MostWorkers = 4;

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

// A tile drawn by a worker wakes the event loop with this event; one is
// enough however many tiles were drawn meanwhile.
Uint32 TileEvent = 0;
std::atomic<bool> TileEventPending{false};

gallery::Gallery Model;
gallery::GalleryFiles FileSystem;
TileWorkers Workers;

SDL_Window* GalleryWindow = nullptr;
int FirstRow = 0;  // the grid row shown at the top
bool Quit = false;
bool Dirty = true;  // the window is to be drawn again

// The picture viewed: its screen and colours as the viewer has them, and
// its path, read through the desktop's file services (so that its F10
// snapshot is saved exactly as the viewer saves it).
uint8_t PictureBuffer[PictureBufferSize];
uint8_t ViewScreen[ScreenBytes];
ColourTable ViewColours;
RegisterTriples ViewRegisters;
uint16_t ViewRegisterCount = 0;
bool ViewShown = false;
char ViewPath[gallery::MaxPathBytes];
SnapshotName Snapshot;

void tileDrawn(void*) {
    if (TileEventPending.exchange(true)) return;
    SDL_Event event{};
    event.type = TileEvent;
    SDL_PushEvent(&event);
}

uint32_t mapped(void* context, uint8_t red, uint8_t green, uint8_t blue) {
    return SDL_MapRGB(static_cast<SDL_PixelFormat*>(context), red, green, blue);
}

uint32_t valueOf(const Canvas& canvas, Colour c) { return canvas.map(canvas.context, c.red, c.green, c.blue); }

void windowSize(int& width, int& height) { SDL_GetWindowSize(GalleryWindow, &width, &height); }

int columnsFor(int width) { return std::max(1, (width - 2 * Margin) / CellWidth); }
int rowsFor(int height) { return std::max(1, (height - TopBar) / CellHeight); }

// The grid's shape in the window as it is now.
struct Grid {
    int columns;
    int rows;  // rows that fit in the window
};

Grid grid() {
    int width = 0;
    int height = 0;
    windowSize(width, height);
    return Grid{columnsFor(width), rowsFor(height)};
}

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

// A new folder listed: its tiles start.
void folderChanged() {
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

const char* placeName() { return Model.place()[0] != 0 ? Model.place() : GivenPlace; }

// An entry's name as shown: in the place of the names given, a path's last part.
const char* shownName(uint32_t index) {
    const char* name = Model.name(index);
    const char* slash = std::strrchr(name, '/');
    return Model.place()[0] == 0 && slash != nullptr && slash[1] != 0 ? slash + 1 : name;
}

void setTitle() {
    std::string title = TitlePrefix;
    if (Model.viewing()) {
        title += shownName(Model.selected());
        title += std::string(" (") + gallery::detailText(Model.detail(Model.selected())) + ")";
    } else {
        title += placeName();
    }
    SDL_SetWindowTitle(GalleryWindow, title.c_str());
}

// Shows the selected picture as the viewer would with the mixed switch: a
// file through the desktop's file services, as the viewer reads it; a file
// on a disk image from the image.
void showSelected() {
    ViewShown = false;
    if (!Model.pathOf(Model.selected(), ViewPath, sizeof(ViewPath))) return;
    static gallery::PictureAt at;
    static gallery::DiskBuffer disk;
    if (Model.onDisk() && (!Model.pictureAt(Model.selected(), at) ||
                           !gallery::readPicture(FileSystem, at, PictureBuffer, disk))) {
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
    const Box tileBox{x + TilePad, y + TilePad, static_cast<int>(TileFit.width), static_cast<int>(TileFit.height)};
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
        frameBox(canvas, Box{x + 2, y + 2, CellWidth - 4, CellHeight - 4}, Frame, valueOf(canvas, Selection));
    }
    const char* name = shownName(index);
    drawText(canvas, x + (CellWidth - std::min(textLength(name), NameCharacters) * CharacterWidth) / 2,
             tileBox.y + tileBox.height + 4, name, valueOf(canvas, TextColour), NameCharacters);
}

void drawTiles(const Canvas& canvas) {
    fillBox(canvas, Box{0, 0, canvas.width, canvas.height}, valueOf(canvas, Background));
    drawText(canvas, Margin, 4, placeName(), valueOf(canvas, QuietText), (canvas.width - 2 * Margin) / CharacterWidth);
    const Grid g{columnsFor(canvas.width), rowsFor(canvas.height)};
    const int first = FirstRow * g.columns;
    // The row partly in view below the last whole one is drawn too.
    for (int i = first; i < static_cast<int>(Model.count()) && i < first + (g.rows + 1) * g.columns; ++i) {
        const int slot = i - first;
        drawEntry(canvas, static_cast<uint32_t>(i), Margin + slot % g.columns * CellWidth,
                  TopBar + slot / g.columns * CellHeight);
    }
    if (Model.count() == 0) drawText(canvas, Margin, TopBar + 8, "no entries", valueOf(canvas, QuietText));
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
    fillBox(canvas, Box{0, y - 2, textLength(caption.c_str()) * CharacterWidth + 2 * Margin, LineHeight + 4},
            valueOf(canvas, Black));
    drawText(canvas, Margin, y, caption.c_str(), valueOf(canvas, TextColour), (canvas.width - 2 * Margin) / CharacterWidth);
}

#if QUILLET_HAVE_X11
// Tells watchers outside the program what the window shows, as the viewer
// does: _QUILLET_SHOWN (CARDINAL, 32 bits) is 1 once the window was drawn,
// and _QUILLET_TILES holds the tiles drawn (`drawn`: as many as there were
// when the window was drawn, each of them in it) and the entries that have
// one (`total`), in the folder shown.
void markShown(uint32_t drawn, uint32_t total) {
    static long told[2] = {-1, -1};
    const long now[2] = {static_cast<long>(drawn), static_cast<long>(total)};
    if (now[0] == told[0] && now[1] == told[1]) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(GalleryWindow, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Atom tiles = XInternAtom(display, "_QUILLET_TILES", False);
    XChangeProperty(display, info.info.x11.window, tiles, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(now), 2);
    if (told[0] < 0) {
        const long shown = 1;
        XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_QUILLET_SHOWN", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&shown), 1);
    }
    XFlush(display);
    told[0] = now[0];
    told[1] = now[1];
}
#else
void markShown(uint32_t, uint32_t) {}
#endif

void present() {
    const uint32_t drawn = Workers.drawnCount();
    const uint32_t total = Workers.tileCount();
    SDL_Surface* surface = SDL_GetWindowSurface(GalleryWindow);
    if (surface == nullptr) return;
    // The drawing is in 32 bits a pixel: a window surface of another depth
    // gets it through a surface of its size that SDL converts.
    SDL_Surface* target = surface;
    if (surface->format->BytesPerPixel != 4) {
        target = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (target == nullptr) return;
    }
    if (SDL_LockSurface(target) == 0) {
        const Canvas canvas{static_cast<uint8_t*>(target->pixels), target->pitch, target->w, target->h, mapped,
                            target->format};
        if (Model.viewing()) {
            drawView(canvas);
        } else {
            drawTiles(canvas);
        }
        SDL_UnlockSurface(target);
    }
    if (target != surface) {
        SDL_BlitSurface(target, nullptr, surface, nullptr);
        SDL_FreeSurface(target);
    }
    SDL_UpdateWindowSurface(GalleryWindow);
    markShown(drawn, total);
}

// ---- Moving

void openView() {
    showSelected();
    setTitle();
}

void moveSelection(int64_t to) {
    Model.select(to);
    scrollToSelection();
    wantTiles();
}

void openSelection() {
    switch (Model.openSelected(FileSystem)) {
        case gallery::Opened::Place:
            folderChanged();
            setTitle();
            break;
        case gallery::Opened::Picture:
            openView();
            break;
        case gallery::Opened::Nothing:
            break;
    }
}

void leaveView() {
    Model.leaveView();
    scrollToSelection();
    wantTiles();
    setTitle();
}

void tileKey(SDL_Keycode key) {
    const Grid g = grid();
    const int64_t at = Model.selected();
    switch (key) {
        case SDLK_LEFT: moveSelection(at - 1); break;
        case SDLK_RIGHT: moveSelection(at + 1); break;
        case SDLK_UP: moveSelection(at - g.columns); break;
        case SDLK_DOWN: moveSelection(at + g.columns); break;
        case SDLK_PAGEUP: moveSelection(at - static_cast<int64_t>(g.columns) * g.rows); break;
        case SDLK_PAGEDOWN: moveSelection(at + static_cast<int64_t>(g.columns) * g.rows); break;
        case SDLK_HOME: moveSelection(0); break;
        case SDLK_END: moveSelection(static_cast<int64_t>(Model.count()) - 1); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: openSelection(); break;
        case SDLK_BACKSPACE:
            if (Model.goUp(FileSystem)) {
                folderChanged();
                setTitle();
            }
            break;
        case SDLK_ESCAPE: Quit = true; break;
        default: break;
    }
}

void viewKey(SDL_Keycode key, bool repeat) {
    switch (key) {
        case SDLK_LEFT:
        case SDLK_PAGEUP:
            Model.previousPicture();
            openView();
            break;
        case SDLK_RIGHT:
        case SDLK_PAGEDOWN:
            Model.nextPicture();
            openView();
            break;
        case SDLK_m:
            if (repeat) break;
            Model.switchMixed();
            openView();
            break;
        case SDLK_F10:
            if (!repeat) takeSnapshot();
            break;
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
            if (!repeat) leaveView();
            break;
        default: break;
    }
}

// The entry under the window point (x, y), or -1.
int64_t entryAt(int x, int y) {
    const Grid g = grid();
    if (x < Margin || y < TopBar) return -1;
    const int column = (x - Margin) / CellWidth;
    if (column >= g.columns) return -1;
    const int64_t index = static_cast<int64_t>(FirstRow + (y - TopBar) / CellHeight) * g.columns + column;
    return index < static_cast<int64_t>(Model.count()) ? index : -1;
}

void handle(const SDL_Event& event) {
    if (event.type == SDL_MOUSEMOTION) return;
    Dirty = true;
    if (event.type == TileEvent) {
        TileEventPending = false;
        return;
    }
    switch (event.type) {
        case SDL_QUIT: Quit = true; break;
        case SDL_KEYDOWN:
            if (Model.viewing()) {
                viewKey(event.key.keysym.sym, event.key.repeat != 0);
            } else if (event.key.repeat == 0 || event.key.keysym.sym != SDLK_ESCAPE) {
                tileKey(event.key.keysym.sym);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button != SDL_BUTTON_LEFT) break;
            // Every second click of a run of quick ones completes a double
            // click: four quick clicks are two double clicks.
            if (Model.viewing()) {
                if (event.button.clicks % 2 == 0) leaveView();
                break;
            }
            if (const int64_t index = entryAt(event.button.x, event.button.y); index >= 0) {
                moveSelection(index);
                if (event.button.clicks % 2 == 0) openSelection();
            }
            break;
        case SDL_MOUSEWHEEL:
            if (event.wheel.y == 0) break;
            if (Model.viewing()) {
                viewKey(event.wheel.y > 0 ? SDLK_PAGEUP : SDLK_PAGEDOWN, false);
            } else {
                moveSelection(static_cast<int64_t>(Model.selected()) - event.wheel.y * grid().columns);
            }
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                scrollToSelection();
                wantTiles();
            }
            break;
        default: break;
    }
}

// ---- Start

// The absolute form of `path`, its last component kept as typed (a link
// stays a link); empty when its folder does not resolve.
std::string absolute(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) return std::string();
    if (last.empty() || last == ".") return resolved;
    if (last == "..") {
        std::string up = resolved;
        const size_t cut = up.rfind('/');
        return cut == 0 ? "/" : up.substr(0, cut);
    }
    return std::string(resolved) + (std::strcmp(resolved, "/") == 0 ? "" : "/") + last;
}

[[noreturn]] void refuse(const char* what, const std::string& name) {
    std::fprintf(stderr, "quillet-gallery: %s: %s\n", what, name.c_str());
    std::exit(1);
}

// Lists the folder to start in, and views the picture given.
void startIn(const std::string& given) {
    const std::string path = absolute(given);
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0) refuse("not found", given);
    if (S_ISDIR(status.st_mode)) {
        if (!Model.open(path.c_str(), FileSystem)) refuse("cannot list the folder", given);
        return;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (!Model.open(folder.c_str(), FileSystem)) refuse("cannot list the folder", folder);
    if (Model.selectName(path.substr(slash + 1).c_str())) Model.openSelected(FileSystem);
}

void openWindow() {
    // Drawn in memory: no OpenGL needed, as in the viewer.
    if (SDL_getenv(SDL_HINT_FRAMEBUFFER_ACCELERATION) == nullptr) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) refuse("cannot open a window", SDL_GetError());
    // At most the share of the display the viewer's window may take at start.
    int width = StartWidth;
    int height = StartHeight;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        width = std::min(width, usable.w * ComfortablePercent / 100);
        height = std::min(height, usable.h * ComfortablePercent / 100);
    }
    GalleryWindow = SDL_CreateWindow(TitlePrefix, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                     SDL_WINDOW_RESIZABLE);
    if (GalleryWindow == nullptr) refuse("cannot open a window", SDL_GetError());
    SDL_SetWindowMinimumSize(GalleryWindow, CellWidth + 2 * Margin, TopBar + CellHeight);
    SDL_StopTextInput();
    TileEvent = SDL_RegisterEvents(1);
}

}  // namespace

int main(int argc, char** argv) {
    SDL_SetMainReady();
    std::string start = ".";
    // Several names: a place of their own, each by its absolute path.
    static std::vector<std::string> given;
    for (int i = 1; i < argc && argc > 2; ++i) {
        const std::string argument = argv[i];
        const std::string path = absolute(argument);
        struct stat status {};
        if (argument.rfind("--", 0) == 0) {
            std::fputs(Usage, stderr);
            return 2;
        }
        if (path.empty() || stat(path.c_str(), &status) != 0) refuse("not found", argument);
        given.push_back(path);
    }
    if (argc == 2) {
        const std::string argument = argv[1];
        if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        start = argument == "--pictures" ? picturesFolder() : argument;
    }
    FileSystem = folderFiles(&given);
    if (given.empty()) {
        startIn(start);
    } else if (!Model.open("", FileSystem)) {
        refuse("cannot list", GivenPlace);
    }
    openWindow();
    Workers.start(std::min(usableCores(), MostWorkers), FileSystem, tileDrawn, nullptr);
    folderChanged();
    if (Model.viewing()) showSelected();
    setTitle();
    while (!Quit) {
        if (Dirty) present();
        Dirty = false;
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0) break;
        handle(event);
        while (!Quit && SDL_PollEvent(&event) != 0) handle(event);
    }
    Workers.stop();
    closeSpeaker();
    SDL_DestroyWindow(GalleryWindow);
    SDL_Quit();
    // As the viewer ends: what the system libraries SDL loaded keep to the
    // end (D-Bus's connection data) is not the program's to free.
    _exit(0);
}
