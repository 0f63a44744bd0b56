// Drawing: ScreenMemory through the colour registers onto SDL's window
// surface, each screen pixel a square of whole-number size, black around.
#include <cstring>

#include "platform/platform.h"
#include "platform/shared/memory_video.h"
#include "window.h"

namespace {

// The drawing goes through a strip of this many rows when the window's
// surface has other than 4 bytes a pixel.
constexpr int StripRows = 64;

// The screen and the colour registers as the window shows them now: a
// present that would change nothing is skipped.
uint8_t ShownScreen[ScreenWidth * ScreenHeight];
RegisterColour ShownRegisters[ColourRegisterCount];

// Draws ScreenMemory onto `to`, a surface of 4 bytes a pixel, with every
// screen pixel a `scale` x `scale` square and the screen's top left corner at
// (left, top), black around it; what falls outside `to` is left out.
// `colours` holds the colour registers in the pixel format of `to`.
void drawScreen(SDL_Surface* to, const uint32_t* colours, int scale, int left, int top) {
    const int x0 = SDL_max(left, 0);
    const int y0 = SDL_max(top, 0);
    const int x1 = SDL_min(left + ScreenWidth * scale, to->w);
    const int y1 = SDL_min(top + ScreenHeight * scale, to->h);
    const Uint32 black = SDL_MapRGB(to->format, 0, 0, 0);
    const SDL_Rect around[] = {{0, 0, to->w, y0},
                               {0, y1, to->w, to->h - y1},
                               {0, y0, x0, y1 - y0},
                               {x1, y0, to->w - x1, y1 - y0}};
    SDL_FillRects(to, around, 4, black);
    if (x1 <= x0 || y1 <= y0 || SDL_LockSurface(to) != 0) return;
    const uint32_t* previous = nullptr;
    for (int y = y0; y < y1; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(to->pixels) + y * to->pitch);
        if ((y - top) % scale != 0 && previous != nullptr) {
            // The next rows of a square repeat its first.
            std::memcpy(out + x0, previous + x0, static_cast<size_t>(x1 - x0) * sizeof(uint32_t));
            continue;
        }
        const uint8_t* source = ScreenMemory + (y - top) / scale * ScreenWidth;
        int column = (x0 - left) / scale;
        int repeat = (x0 - left) % scale;
        for (int x = x0; x < x1; ++x) {
            out[x] = colours[source[column]];
            if (++repeat == scale) {
                repeat = 0;
                ++column;
            }
        }
        previous = out;
    }
    SDL_UnlockSurface(to);
}

// The colour registers in the pixel format of `format`.
void mapColours(const SDL_PixelFormat* format, uint32_t* colours) {
    for (size_t i = 0; i < ColourRegisterCount; ++i) {
        const RegisterColour& r = ColourRegisters[i];
        colours[i] = SDL_MapRGB(format, showValue(r.red), showValue(r.green), showValue(r.blue));
    }
}

// Draws the screen onto the window's surface at the largest whole-number
// scale that fits, centred on black. A surface of other than 4 bytes a
// pixel gets the drawing a strip of rows at a time through one of 4 bytes,
// which SDL converts: the strip costs little beside the surface itself.
bool drawWindow(SDL_Surface* surface) {
    uint32_t colours[ColourRegisterCount];
    int scale = SDL_min(surface->w / ScreenWidth, surface->h / ScreenHeight);
    if (scale < 1) scale = 1;
    const int left = (surface->w - ScreenWidth * scale) / 2;
    const int top = (surface->h - ScreenHeight * scale) / 2;
    if (surface->format->BytesPerPixel == 4) {
        mapColours(surface->format, colours);
        drawScreen(surface, colours, scale, left, top);
        return true;
    }
    SDL_Surface* strip = SDL_CreateRGBSurfaceWithFormat(0, surface->w, SDL_min(StripRows, surface->h), 32,
                                                        SDL_PIXELFORMAT_XRGB8888);
    if (strip == nullptr) return false;
    mapColours(strip->format, colours);
    bool converted = true;
    for (int y = 0; y < surface->h && converted; y += strip->h) {
        drawScreen(strip, colours, scale, left, top - y);
        SDL_Rect part{0, 0, surface->w, SDL_min(strip->h, surface->h - y)};
        SDL_Rect at{0, y, part.w, part.h};
        converted = SDL_BlitSurface(strip, &part, surface, &at) == 0;
    }
    SDL_FreeSurface(strip);
    return converted;
}

}  // namespace

void present() {
    if (ViewWindow == nullptr) return;
    if (Shown && !NeedsPresent && std::memcmp(ShownScreen, ScreenMemory, sizeof(ShownScreen)) == 0 &&
        std::memcmp(ShownRegisters, ColourRegisters, sizeof(ShownRegisters)) == 0) {
        return;
    }
    if (!drawableWithinLargest()) return;
    // A new surface after every change of size; the old one is then gone.
    SDL_Surface* surface = SDL_GetWindowSurface(ViewWindow);
    if (surface == nullptr || !drawWindow(surface) || SDL_UpdateWindowSurface(ViewWindow) != 0) return;
    std::memcpy(ShownScreen, ScreenMemory, sizeof(ShownScreen));
    std::memcpy(ShownRegisters, ColourRegisters, sizeof(ShownRegisters));
    NeedsPresent = false;
    if (!Shown) {
        Shown = true;
        markShown();
    }
}
