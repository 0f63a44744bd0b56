// The window: the 320 x 200, 256-colour screen shown in a window of its
// own, opened at the switch to the graphics mode and closed at the switch
// back. The screen and the colour registers are the in-memory ones
// (platform/shared/memory_video).
#include "desktop.h"
#include "platform/platform.h"
#include "platform/shared/memory_video.h"
#include "window.h"

SDL_Window* ViewWindow = nullptr;
bool Shown = false;
bool NeedsPresent = false;

namespace {

// "Quillet - " and the picture name, as setViewTitle was told.
constexpr char TitlePrefix[] = "Quillet - ";
char Title[sizeof(TitlePrefix) + MaxNameLength];

void openWindow() {
    connectDisplay();
    const int scale = openingScale();
    ViewWindow = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ScreenWidth * scale,
                                  ScreenHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (ViewWindow == nullptr) windowFailed();
    SDL_SetWindowMinimumSize(ViewWindow, ScreenWidth, ScreenHeight);
    SDL_Surface* surface = SDL_GetWindowSurface(ViewWindow);
    if (surface == nullptr) windowFailed();
    limitWindowSize(surface);
    // Only now: a surface that SDL draws through a renderer may replace the
    // window's X window with a new one.
    watchX11();
    // Keys are read from key events only; no text input method is needed.
    SDL_StopTextInput();
    Shown = false;
}

}  // namespace

bool pictureShown() { return Shown; }

void closeWindow() {
    if (ViewWindow != nullptr) SDL_DestroyWindow(ViewWindow);
    // Errors about a window destroyed from outside arrive now, while this
    // program's handler still takes them.
    settleClosedWindow();
    ViewWindow = nullptr;
}

void setViewTitle(const char* pictureName) {
    SDL_strlcpy(Title, TitlePrefix, sizeof(Title));
    SDL_strlcat(Title, pictureName, sizeof(Title));
    if (ViewWindow != nullptr) SDL_SetWindowTitle(ViewWindow, Title);
}

void showGraphicsScreen() {
    if (ViewWindow == nullptr) openWindow();
}

void showTextScreen() { closeWindow(); }
