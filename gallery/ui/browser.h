// The gallery's window, apart from the window system: the tiles of a place
// and the view of a picture drawn onto a Canvas, the keys and the mouse that
// move between them, the window's title, and the start from a command line.
// A host (the SDL2 program, the Win32 program) owns the window: it turns its
// events into the calls below, shows what draw() draws, sets title(), and
// ends when quitting() says so. Everything here runs on the host's thread,
// except the tile workers, which tell the host through BrowserHost::tileDrawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gallery/gallery.h"
#include "gallery/ui/canvas.h"
#include "gallery/ui/font.h"
#include "gallery/ui/tiles.h"

// The window's layout, in pixels: a line for the place's path on top, then
// the grid of cells, each a tile with its name below.
constexpr int GalleryMargin = 8;
constexpr int GalleryTopBar = LineHeight + 8;
constexpr int GalleryTilePad = 8;
constexpr int GalleryCellWidth = static_cast<int>(TileFit.width) + 2 * GalleryTilePad;
constexpr int GalleryCellHeight = GalleryTilePad + static_cast<int>(TileFit.height) + 4 + LineHeight + 6;
// The window's size as it opens (at most GalleryComfortablePercent of the
// display's usable area, room for frames and panels), and the smallest it
// may get: one cell.
constexpr int GalleryStartWidth = 1024;
constexpr int GalleryStartHeight = 720;
constexpr int GalleryComfortablePercent = 85;
constexpr int GalleryMinimumWidth = GalleryCellWidth + 2 * GalleryMargin;
constexpr int GalleryMinimumHeight = GalleryTopBar + GalleryCellHeight;

// The tile workers: as many as there are processors, up to four, which draw
// a folder of 1,000 pictures well within a second; more would only add
// their stacks and buffers to the program's memory.
constexpr unsigned GalleryMostWorkers = 4;

// What every gallery window's title starts with.
constexpr char GalleryTitlePrefix[] = "Quillet Gallery - ";

// The keys the gallery answers, whatever the window system calls them.
enum class GalleryKey : uint8_t {
    Left, Right, Up, Down, PageUp, PageDown, Home, End,
    Enter,      // Return and the keypad's Enter
    Backspace,
    Escape,
    Mixed,      // M
    Snapshot,   // F10
    Other,
};

// A key as the window system names it (`code`), and the gallery's key it is.
template <typename Code>
struct GalleryKeyName {
    Code code;
    GalleryKey key;
};

// The gallery's key for the system's `code` in the table `names`;
// GalleryKey::Other for a key not in it.
template <typename Code, size_t Count>
GalleryKey galleryKeyOf(const GalleryKeyName<Code> (&names)[Count], Code code) {
    for (const GalleryKeyName<Code>& name : names) {
        if (name.code == code) return name.key;
    }
    return GalleryKey::Other;
}

// What the host gives the gallery.
struct BrowserHost {
    // The file services of the host's file system.
    gallery::GalleryFiles files;
    // Called on a worker's thread after each tile it drew: wakes the host's
    // thread, which then draws again.
    void (*tileDrawn)();
    // A path as the model holds it ('/' between its parts) in the system's
    // own form, for what is shown and for the viewer's file services;
    // nullptr keeps it as it is.
    std::string (*systemPath)(const std::string& path);
};

// The host's file system, as the start asks it.
struct StartFiles {
    // The absolute form of `path` with '/' between its parts, its last part
    // kept as typed; empty when it cannot be found.
    std::string (*absolute)(const std::string& path);
    // Whether the absolute `path` exists, and whether it is a folder.
    bool (*exists)(const std::string& path, bool& folder);
    // The user's Pictures folder (or home), absolute.
    std::string (*pictures)();
    // Writes `text` to standard output (`error` false) or standard error.
    void (*write)(bool error, const char* text);
};

namespace browser {

// Reads the command line `arguments` (the program's name left out): no name,
// FOLDER, DISK, PICTURE, several names (a place of their own, their absolute
// paths in `given`, which the host's GalleryFiles lists as the place ""), or
// --pictures; --help and -h print the usage. Returns the exit status when the
// program is to end at once (0 after the usage asked for, 1 for a name not
// found, 2 for an unknown option), -1 when it goes on: call start() next,
// with GalleryFiles that list `given`.
int readCommandLine(const std::vector<std::string>& arguments, const StartFiles& system,
                    std::vector<std::string>& given, std::string& start);

// Lists the place to start in (`start`, or the names given when `given` is
// not empty) and views the picture given. Returns 1 after a notice when the
// place cannot be listed, otherwise -1: the host opens its window next and
// calls startTiles().
int open(const BrowserHost& host, const StartFiles& system, const std::vector<std::string>& given,
         const std::string& start);

// Starts `workers` tile workers on the place listed, for a window of
// `width` x `height` pixels.
void startTiles(unsigned workers, int width, int height);

// Stops the tile workers.
void stop();

// The window's client area is now `width` x `height` pixels. The host draws
// again after this and after each of the calls below.
void resized(int width, int height);

// A key pressed (`repeat`: held down, a press the system repeats).
void key(GalleryKey key, bool repeat);
// The left button pressed at (x, y), its `clicks`th press in a quick row
// (each even one completes a double click).
void click(int x, int y, int clicks);
// The wheel turned `steps` notches, away from the user above 0.
void wheel(int steps);
// Draws the window onto `canvas` (its whole area).
void draw(const Canvas& canvas);
// The window's title in UTF-8: the prefix and the place's path, or the
// picture's name and layout.
std::string title();
// True once the user asked to end (ESC on the tiles).
bool quitting();

// The tiles drawn in the place shown, and the entries that have one (taken
// before a draw: each tile counted is in it).
uint32_t tilesDrawn();
uint32_t tilesWanted();

}  // namespace browser
