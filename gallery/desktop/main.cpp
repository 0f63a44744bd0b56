// quillet-gallery: browsing folders of pictures in a window, over SDL2. The
// window, its events and the POSIX file system beneath the gallery's own
// window (gallery/ui/browser.h).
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

#include "gallery/desktop/folder_files.h"
#include "gallery/desktop/start_folder.h"
#include "gallery/ui/browser.h"
#include "platform/posix/cores.h"
#include "platform/sdl/desktop.h"

// The desktop platform's quit request: the gallery ends on SDL's quit event,
// so a read under way is never abandoned.
volatile std::sig_atomic_t QuitRequested = 0;

namespace {

// A tile drawn by a worker wakes the event loop with this event; one is
// enough however many tiles were drawn meanwhile.
Uint32 TileEvent = 0;
std::atomic<bool> TileEventPending{false};

SDL_Window* GalleryWindow = nullptr;
bool Dirty = true;  // the window is to be drawn again

void tileDrawn() {
    if (TileEventPending.exchange(true)) return;
    SDL_Event event{};
    event.type = TileEvent;
    SDL_PushEvent(&event);
}

uint32_t mapped(void* context, uint8_t red, uint8_t green, uint8_t blue) {
    return SDL_MapRGB(static_cast<SDL_PixelFormat*>(context), red, green, blue);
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
    const uint32_t drawn = browser::tilesDrawn();
    const uint32_t total = browser::tilesWanted();
    const std::string title = browser::title();
    if (title != SDL_GetWindowTitle(GalleryWindow)) SDL_SetWindowTitle(GalleryWindow, title.c_str());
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
        browser::draw(Canvas{static_cast<uint8_t*>(target->pixels), target->pitch, target->w, target->h, mapped,
                             target->format});
        SDL_UnlockSurface(target);
    }
    if (target != surface) {
        SDL_BlitSurface(target, nullptr, surface, nullptr);
        SDL_FreeSurface(target);
    }
    SDL_UpdateWindowSurface(GalleryWindow);
    markShown(drawn, total);
}

// The keys the gallery answers, as SDL names them.
constexpr GalleryKeyName<SDL_Keycode> Keys[] = {
    {SDLK_LEFT, GalleryKey::Left},         {SDLK_RIGHT, GalleryKey::Right},     {SDLK_UP, GalleryKey::Up},
    {SDLK_DOWN, GalleryKey::Down},         {SDLK_PAGEUP, GalleryKey::PageUp},   {SDLK_PAGEDOWN, GalleryKey::PageDown},
    {SDLK_HOME, GalleryKey::Home},         {SDLK_END, GalleryKey::End},         {SDLK_RETURN, GalleryKey::Enter},
    {SDLK_KP_ENTER, GalleryKey::Enter},    {SDLK_BACKSPACE, GalleryKey::Backspace},
    {SDLK_ESCAPE, GalleryKey::Escape},     {SDLK_m, GalleryKey::Mixed},         {SDLK_F10, GalleryKey::Snapshot},
};

GalleryKey galleryKey(SDL_Keycode code) { return galleryKeyOf(Keys, code); }

bool handle(const SDL_Event& event) {
    if (event.type == SDL_MOUSEMOTION) return true;
    Dirty = true;
    if (event.type == TileEvent) {
        TileEventPending = false;
        return true;
    }
    switch (event.type) {
        case SDL_QUIT: return false;
        case SDL_KEYDOWN: browser::key(galleryKey(event.key.keysym.sym), event.key.repeat != 0); break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) browser::click(event.button.x, event.button.y, event.button.clicks);
            break;
        case SDL_MOUSEWHEEL: browser::wheel(event.wheel.y); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                int width = 0;
                int height = 0;
                SDL_GetWindowSize(GalleryWindow, &width, &height);
                browser::resized(width, height);
            }
            break;
        default: break;
    }
    return !browser::quitting();
}

// ---- The file system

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

bool exists(const std::string& path, bool& folder) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    folder = S_ISDIR(status.st_mode);
    return true;
}

void write(bool error, const char* text) { std::fputs(text, error ? stderr : stdout); }

[[noreturn]] void refuse(const char* what, const char* why) {
    std::fprintf(stderr, "quillet-gallery: %s: %s\n", what, why);
    std::exit(1);
}

void openWindow() {
    // Drawn in memory: no OpenGL needed, as in the viewer.
    if (SDL_getenv(SDL_HINT_FRAMEBUFFER_ACCELERATION) == nullptr) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) refuse("cannot open a window", SDL_GetError());
    // At most the share of the display the viewer's window may take at start.
    int width = GalleryStartWidth;
    int height = GalleryStartHeight;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        width = std::min(width, usable.w * GalleryComfortablePercent / 100);
        height = std::min(height, usable.h * GalleryComfortablePercent / 100);
    }
    GalleryWindow = SDL_CreateWindow(GalleryTitlePrefix, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                     SDL_WINDOW_RESIZABLE);
    if (GalleryWindow == nullptr) refuse("cannot open a window", SDL_GetError());
    SDL_SetWindowMinimumSize(GalleryWindow, GalleryMinimumWidth, GalleryMinimumHeight);
    SDL_StopTextInput();
    TileEvent = SDL_RegisterEvents(1);
}

}  // namespace

int main(int argc, char** argv) {
    SDL_SetMainReady();
    const StartFiles system{absolute, exists, picturesFolder, write};
    static std::vector<std::string> given;
    std::string start;
    const int status = browser::readCommandLine(std::vector<std::string>(argv + 1, argv + argc), system, given, start);
    if (status >= 0) return status;
    if (browser::open(BrowserHost{folderFiles(&given), tileDrawn, nullptr}, system, given, start) >= 0) return 1;
    openWindow();
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(GalleryWindow, &width, &height);
    browser::startTiles(std::min(usableCores(), GalleryMostWorkers), width, height);
    for (bool going = true; going;) {
        if (Dirty) present();
        Dirty = false;
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0) break;
        going = handle(event);
        while (going && SDL_PollEvent(&event) != 0) going = handle(event);
    }
    browser::stop();
    closeSpeaker();
    SDL_DestroyWindow(GalleryWindow);
    SDL_Quit();
    // As the viewer ends: what the system libraries SDL loaded keep to the
    // end (D-Bus's connection data) is not the program's to free.
    _exit(0);
}
