// The least an SDL2 program does to show a 320 x 200 screen: the viewer's
// window (same size rule and flags, drawn in memory on the window surface
// unless SDL_FRAMEBUFFER_ACCELERATION says otherwise), the screen filled with
// black, one present, then the property _QUILLET_SHOWN that the viewer sets
// after its first present. Waits for SIGTERM or a window close, then ends.
// The baseline for the viewer's time to picture.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;
constexpr int ComfortablePercent = 85;  // the viewer's share of the usable display
constexpr Uint32 WaitSliceMs = 50;

volatile std::sig_atomic_t quitRequested = 0;

void requestQuit(int) { quitRequested = 1; }

int fail(const char* what) {
    std::fprintf(stderr, "bare_window: %s: %s\n", what, SDL_GetError());
    return 1;
}

int startScale() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 2;
    const int scale = SDL_min(usable.w * ComfortablePercent / 100 / ScreenWidth,
                              usable.h * ComfortablePercent / 100 / ScreenHeight);
    return scale < 1 ? 1 : scale;
}

void markShown(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Atom shown = XInternAtom(display, "_QUILLET_SHOWN", False);
    const long value = 1;
    XChangeProperty(display, info.info.x11.window, shown, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(display);
}

}  // namespace

int main() {
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_getenv(SDL_HINT_FRAMEBUFFER_ACCELERATION) == nullptr) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    std::signal(SIGTERM, requestQuit);
    std::signal(SIGINT, requestQuit);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("video");
    const int scale = startScale();
    SDL_Window* window = SDL_CreateWindow("bare window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          ScreenWidth * scale, ScreenHeight * scale,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) return fail("window");
    SDL_SetWindowMinimumSize(window, ScreenWidth, ScreenHeight);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return fail("window surface");
    SDL_StopTextInput();

    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
    // The events may have changed the window's size: a new surface then.
    surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return fail("window surface");
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_UpdateWindowSurface(window) != 0) return fail("present");
    markShown(window);

    while (!quitRequested) {
        if (SDL_WaitEventTimeout(&event, WaitSliceMs) != 0 && event.type == SDL_QUIT) break;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
