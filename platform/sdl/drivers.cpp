// Driver choice: which of SDL's video drivers may show the window, how SDL
// draws it, and the connection to the display, with its notice when there is
// none.
#include <dlfcn.h>

#include <cstdarg>

#include "desktop.h"
#include "platform/platform.h"
#include "platform/shared/notice.h"
#include "window.h"

namespace {

// Tries at connecting to the display, and the pause between them.
constexpr int ConnectAttempts = 3;
constexpr Uint32 ConnectRetryMs = 200;

// An environment variable that names something: set and not empty.
bool named(const char* variable) {
    const char* value = SDL_getenv(variable);
    return value != nullptr && value[0] != 0;
}

bool noDisplaySet() { return !named("DISPLAY") && !named("WAYLAND_DISPLAY"); }

// Video drivers that draw nowhere anyone can see; used only when asked for by
// name (SDL_VIDEODRIVER).
constexpr const char* InvisibleDrivers[] = {"offscreen", "dummy", "evdev"};

bool invisible(const char* driver) {
    for (const char* name : InvisibleDrivers) {
        if (SDL_strcmp(driver, name) == 0) return true;
    }
    return false;
}

void ignoreWaylandLog(const char*, va_list) {}

// The Wayland client library reports a compositor it cannot reach on
// standard error, a line per try; the program's own notice says it once.
// The library is the one SDL uses (it stays loaded), so the handler stays.
void quietWayland() {
    void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (wayland == nullptr) return;
    using LogHandler = void (*)(const char*, va_list);
    using SetLogHandler = void (*)(LogHandler);
    auto setHandler = reinterpret_cast<SetLogHandler>(dlsym(wayland, "wl_log_set_handler_client"));
    if (setHandler != nullptr) setHandler(ignoreWaylandLog);
}

// Chooses among the video drivers that show a window, unless the user named
// one. Wayland is tried only when a compositor is announced, so that a
// machine without any display gets one clear notice.
void chooseVideoDrivers() {
    // Only where SDL may try Wayland: loading the library costs time at start.
    if (named("WAYLAND_DISPLAY") || SDL_getenv("SDL_VIDEODRIVER") != nullptr) quietWayland();
    if (SDL_getenv("SDL_VIDEODRIVER") != nullptr) return;
    static char drivers[256];
    drivers[0] = 0;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (invisible(driver)) continue;
        if (SDL_strcmp(driver, "wayland") == 0 && !named("WAYLAND_DISPLAY")) continue;
        if (drivers[0] != 0) SDL_strlcat(drivers, ",", sizeof(drivers));
        SDL_strlcat(drivers, driver, sizeof(drivers));
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
}

// The window is drawn in memory and handed to the display server as it is:
// a 320 x 200 screen needs no OpenGL, whose libraries would take some ten
// times the memory of the whole program. A user who wants SDL to draw the
// window through a renderer says so with SDL_FRAMEBUFFER_ACCELERATION.
void chooseFramebuffer() {
    if (SDL_getenv(SDL_HINT_FRAMEBUFFER_ACCELERATION) == nullptr) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
}

}  // namespace

void windowFailed() {
    const char* hint = nullptr;
    if (noDisplaySet()) hint = SDL_getenv("DISPLAY") != nullptr ? " (DISPLAY is empty)" : " (DISPLAY is not set)";
    const char* parts[] = {"cannot open a window: ", SDL_GetError(), hint, nullptr};
    reportError(parts);
    exitProcess(1);
}

void connectDisplay() {
    chooseVideoDrivers();
    chooseFramebuffer();
    catchXErrors();
    // A display server that is busy accepting other clients may reset a new
    // connection; a few tries tell that apart from a display that is not there.
    for (int attempt = 1; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++attempt) {
        if (noDisplaySet() || attempt == ConnectAttempts) windowFailed();
        SDL_Delay(ConnectRetryMs);
    }
}
