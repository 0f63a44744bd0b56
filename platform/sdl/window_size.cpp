// The window's size: the scale it opens at, and the drawing budget that
// bounds how large it may be made.
#include "platform/platform.h"
#include "window.h"

namespace {

// The share of the usable display that the window may take at start, in
// percent: room for the window frame and panels.
constexpr int ComfortablePercent = 85;

// The most memory the window's drawing may take. The window's surface holds
// every pixel of the window: without a limit, a window made 16384 x 16384
// would take a gigabyte, and one of 32767 x 32767 more than the X library
// can address.
constexpr uint32_t DrawingBudget = 64u << 20;

// A window that SDL puts on the screen through a renderer costs about four
// times its surface: the surface, the renderer's texture, and the back and
// front buffers of the OpenGL driver (so Mesa's software rasteriser keeps
// them).
constexpr uint32_t RendererCopies = 4;

// The largest drawable size, in pixels, that the drawing budget allows: the
// screen's shape at a whole-number scale, set from the window's first surface.
int LargestWidth = 0;
int LargestHeight = 0;
// The drawable size the window was last asked to shrink from (0: none).
int ShrunkFromWidth = 0;
int ShrunkFromHeight = 0;

// The largest whole-number scale at which the screen, drawn at `bytes` bytes
// a pixel, stays within the drawing budget.
int largestScale(uint32_t bytes) {
    int scale = 1;
    while (uint64_t{ScreenWidth} * ScreenHeight * (scale + 1) * (scale + 1) * bytes <= DrawingBudget) ++scale;
    return scale;
}

void drawableSize(int& width, int& height) {
#if SDL_VERSION_ATLEAST(2, 26, 0)
    SDL_GetWindowSizeInPixels(ViewWindow, &width, &height);
#else
    SDL_GetWindowSize(ViewWindow, &width, &height);
#endif
}

// A length of `pixels` of the drawable area, `drawable` pixels long, in the
// units of the window's size, `units` long: a high-DPI display has more
// pixels than units.
int inUnits(int pixels, int drawable, int units) {
    return static_cast<int>(int64_t{pixels} * units / SDL_max(drawable, 1));
}

bool withinLargest(int width, int height) { return width <= LargestWidth && height <= LargestHeight; }

// SDL may draw the window through a renderer only when the user asks.
bool rendererAsked() {
    const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    return hint != nullptr && SDL_strcmp(hint, "0") != 0 && SDL_strcasecmp(hint, "false") != 0;
}

// The largest whole-number scale at which the screen fits comfortably on the
// display the window opens on.
int startScale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
    const int scale = SDL_min(usable.w * ComfortablePercent / 100 / ScreenWidth,
                              usable.h * ComfortablePercent / 100 / ScreenHeight);
    return scale < 1 ? 1 : scale;
}

}  // namespace

int openingScale() {
    const uint32_t bytes = sizeof(uint32_t) * (rendererAsked() ? RendererCopies : 1);
    return SDL_min(startScale(), largestScale(bytes));
}

void limitWindowSize(SDL_Surface* surface) {
    const uint32_t copies = SDL_GetRenderer(ViewWindow) != nullptr ? RendererCopies : 1;
    const int scale = largestScale(surface->format->BytesPerPixel * copies);
    LargestWidth = ScreenWidth * scale;
    LargestHeight = ScreenHeight * scale;
    int width = 0;
    int height = 0;
    int units = 0;
    int unitsHigh = 0;
    drawableSize(width, height);
    SDL_GetWindowSize(ViewWindow, &units, &unitsHigh);
    SDL_SetWindowMaximumSize(ViewWindow, SDL_max(ScreenWidth, inUnits(LargestWidth, width, units)),
                             SDL_max(ScreenHeight, inUnits(LargestHeight, height, unitsHigh)));
}

// A window manager keeps the window within the largest size the window asks
// for; without one (or with one that ignores it) the window may be made any
// size, and is then asked back to the largest size, once for each size it
// was given. A window that stays bigger is not drawn until it is made
// smaller: its surface alone would take more than the budget.
bool drawableWithinLargest() {
    int width = 0;
    int height = 0;
    drawableSize(width, height);
    if (withinLargest(width, height)) {
        ShrunkFromWidth = ShrunkFromHeight = 0;
        return true;
    }
    if (width == ShrunkFromWidth && height == ShrunkFromHeight) return false;
    ShrunkFromWidth = width;
    ShrunkFromHeight = height;
    int units = 0;
    int unitsHigh = 0;
    SDL_GetWindowSize(ViewWindow, &units, &unitsHigh);
    SDL_SetWindowSize(ViewWindow, SDL_min(units, inUnits(LargestWidth, width, units)),
                      SDL_min(unitsHigh, inUnits(LargestHeight, height, unitsHigh)));
    drawableSize(width, height);
    return withinLargest(width, height);
}
