// The display and the keyboard: the 320 x 200, 256-colour screen in a window,
// the colour registers, the keyboard port and the key queue.
#include <SDL.h>
#include <SDL_syswm.h>
#if QUILLET_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "desktop.h"
#include "keymap.h"
#include "platform/platform.h"
#include "platform/shared/key_port.h"
#include "platform/vga_palette.h"

uint8_t ScreenMemory[ScreenBytes];

namespace {

static_assert(sizeof(ScreenMemory) == ScreenBytes, "one byte per pixel");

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

// The drawing goes through a strip of this many rows when the window's
// surface has other than 4 bytes a pixel.
constexpr int StripRows = 64;

// Tries at connecting to the display, and the pause between them.
constexpr int ConnectAttempts = 3;
constexpr Uint32 ConnectRetryMs = 200;

// How long a wait for a key sleeps before looking at the quit request again.
constexpr Uint32 KeyWaitSliceMs = 50;

constexpr uint8_t EscapeScanCode = 0x01;

// "Quillet - " and the picture name, as setViewTitle was told.
constexpr char TitlePrefix[] = "Quillet - ";
char Title[sizeof(TitlePrefix) + MaxNameLength];

SDL_Window* ViewWindow = nullptr;
bool WindowLost = false;  // destroyed from outside the program
bool Shown = false;         // the graphics screen has been presented once
bool NeedsPresent = false;  // the window lost its contents or changed size

// The largest drawable size, in pixels, that the drawing budget allows: the
// screen's shape at a whole-number scale, set from the window's first surface.
int LargestWidth = 0;
int LargestHeight = 0;
// The drawable size the window was last asked to shrink from (0: none).
int ShrunkFromWidth = 0;
int ShrunkFromHeight = 0;

RegisterColour Registers[ColourRegisterCount];

// The screen and the colour registers as the window shows them now: a
// present that would change nothing is skipped.
uint8_t ShownScreen[ScreenWidth * ScreenHeight];
RegisterColour ShownRegisters[ColourRegisterCount];

// The bytes a key press queues, as the PC's keyboard handler would.
void queuePress(const KeyMapping& key, Uint16 modifiers) {
    if (key.kind == KeyKind::Modifier) return;
    if (key.kind == KeyKind::Extended || (modifiers & KMOD_ALT) != 0) {
        queueKey(0);
        queueKey(key.scanCode);
        return;
    }
    if ((modifiers & KMOD_CTRL) != 0) {
        if (key.control != 0) queueKey(key.control);
        return;
    }
    bool shift = (modifiers & KMOD_SHIFT) != 0;
    if (key.kind == KeyKind::Letter && (modifiers & KMOD_CAPS) != 0) shift = !shift;
    queueKey(shift ? key.shifted : key.plain);
}

#if QUILLET_HAVE_X11
// Keys that were down when the window got the keyboard focus (X key codes,
// as KeymapNotify lists them). The X server goes on repeating such a key into
// the window that now has the focus, and SDL reports its first repeat as a
// fresh press: a key held in another window is no press here, so its events
// are ignored until it is released.
uint8_t HeldAtFocus[32];
bool NextKeyHeldAtFocus = false;  // the key event SDL reports next is of such a key

bool heldAtFocus(unsigned keyCode) { return (HeldAtFocus[keyCode / 8] >> (keyCode % 8) & 1) != 0; }

// SDL hands over each X event before the SDL events it makes of it.
void noteXEvent(const XEvent& event) {
    switch (event.type) {
        case KeymapNotify:
            std::memcpy(HeldAtFocus, event.xkeymap.key_vector, sizeof(HeldAtFocus));
            NextKeyHeldAtFocus = false;
            return;
        case KeyPress:
            NextKeyHeldAtFocus = heldAtFocus(event.xkey.keycode);
            return;
        case KeyRelease:
            NextKeyHeldAtFocus = heldAtFocus(event.xkey.keycode);
            HeldAtFocus[event.xkey.keycode / 8] &= static_cast<uint8_t>(~(1u << (event.xkey.keycode % 8)));
            return;
        default:
            return;
    }
}
#endif

// True for a key event that is no press or release of the user's here: a
// repeat of a held key, or a key that was already down at focus time.
bool ignoredKeyEvent(const SDL_KeyboardEvent& key) {
#if QUILLET_HAVE_X11
    const bool heldBefore = NextKeyHeldAtFocus;
    NextKeyHeldAtFocus = false;
    if (heldBefore) return true;
#endif
    return key.repeat != 0;
}

void handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (ignoredKeyEvent(event.key)) return;
            const KeyMapping* key = findKey(event.key.keysym.scancode);
            if (key == nullptr) return;
            if (event.type == SDL_KEYDOWN) {
                setPort(key->scanCode);
                queuePress(*key, event.key.keysym.mod);
            } else {
                setPort(static_cast<uint8_t>(key->scanCode | ReleaseBit));
            }
            return;
        }
#if QUILLET_HAVE_X11
        case SDL_SYSWMEVENT:
            if (event.syswm.msg->subsystem == SDL_SYSWM_X11) noteXEvent(event.syswm.msg->msg.x11.event);
            return;
#endif
        case SDL_QUIT:
            QuitRequested = 1;
            return;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) QuitRequested = 1;
            NeedsPresent = true;
            return;
        default:
            return;
    }
}

void handlePendingEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handleEvent(event);
}

#if QUILLET_HAVE_X11
XErrorHandler EarlierErrorHandler = nullptr;
Display* WindowDisplay = nullptr;
::Window WindowId = 0;

// A window destroyed from outside (xdotool windowclose, say) counts as closed:
// the view loop ends as for ESC, and the errors that SDL meets while it
// still draws into the lost window are ignored. So are those that arrive
// after the program closed the window itself: SDL may have sent the window
// an event over its second connection that the server takes only after the
// window is gone.
int onXError(Display* display, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && WindowId != 0 &&
        error->resourceid == WindowId) {
        if (ViewWindow != nullptr) {
            QuitRequested = 1;
            WindowLost = true;
        }
        return 0;
    }
    return EarlierErrorHandler != nullptr ? EarlierErrorHandler(display, error) : 0;
}

// Takes the X errors before SDL opens its connections: SDL chains its own
// handler to the one it finds, and puts that one back when it shuts down,
// which is when the late errors about a closed window are read.
void catchXErrors() {
    if (EarlierErrorHandler == nullptr) EarlierErrorHandler = XSetErrorHandler(onXError);
}

// The X server went away: nothing can be restored, only the status kept.
int onXConnectionLost(Display*) {
    const char* parts[] = {"lost the connection to the display", nullptr};
    reportError(parts);
    endTerminalLine();
    _exit(1);
}

void watchX11() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(ViewWindow, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    WindowDisplay = info.info.x11.display;
    WindowId = info.info.x11.window;
    XSetIOErrorHandler(onXConnectionLost);
    // The X events tell which keys were already down at focus time.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}
#endif

// Tells watchers outside the program that the picture is on the screen: the
// window gets the property _QUILLET_SHOWN (CARDINAL, 32 bits, value 1).
void markShown() {
#if QUILLET_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(ViewWindow, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Atom shown = XInternAtom(display, "_QUILLET_SHOWN", False);
    const long value = 1;
    XChangeProperty(display, info.info.x11.window, shown, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(display);
#endif
}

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
        const RegisterColour& r = Registers[i];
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

// True when the window may be drawn: its drawable area is within the largest
// size. A window manager keeps the window within the largest size the window
// asks for; without one (or with one that ignores it) the window may be made
// any size, and is then asked back to the largest size, once for each size
// it was given. A window that stays bigger is not drawn until it is made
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

// SDL may draw the window through a renderer only when the user asks.
bool rendererAsked() {
    const char* hint = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    return hint != nullptr && SDL_strcmp(hint, "0") != 0 && SDL_strcasecmp(hint, "false") != 0;
}

// Sets the largest window size for the surface SDL gave the window: the
// size hint a window manager keeps to, and the limit this program keeps to.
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

// Shows ScreenMemory through the colour registers at the largest whole-number
// scale that fits the window's drawable area, centred on black; only when
// the screen, the registers or the window changed since the last time.
void present() {
    if (ViewWindow == nullptr) return;
    if (Shown && !NeedsPresent && std::memcmp(ShownScreen, ScreenMemory, sizeof(ShownScreen)) == 0 &&
        std::memcmp(ShownRegisters, Registers, sizeof(ShownRegisters)) == 0) {
        return;
    }
    if (!drawableWithinLargest()) return;
    // A new surface after every change of size; the old one is then gone.
    SDL_Surface* surface = SDL_GetWindowSurface(ViewWindow);
    if (surface == nullptr || !drawWindow(surface) || SDL_UpdateWindowSurface(ViewWindow) != 0) return;
    std::memcpy(ShownScreen, ScreenMemory, sizeof(ShownScreen));
    std::memcpy(ShownRegisters, Registers, sizeof(ShownRegisters));
    NeedsPresent = false;
    if (!Shown) {
        Shown = true;
        markShown();
    }
}

// An environment variable that names something: set and not empty.
bool named(const char* variable) {
    const char* value = SDL_getenv(variable);
    return value != nullptr && value[0] != 0;
}

bool noDisplaySet() { return !named("DISPLAY") && !named("WAYLAND_DISPLAY"); }

[[noreturn]] void windowFailed() {
    const char* hint = nullptr;
    if (noDisplaySet()) hint = SDL_getenv("DISPLAY") != nullptr ? " (DISPLAY is empty)" : " (DISPLAY is not set)";
    const char* parts[] = {"cannot open a window: ", SDL_GetError(), hint, nullptr};
    reportError(parts);
    exitProcess(1);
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

void openWindow() {
    chooseVideoDrivers();
    chooseFramebuffer();
#if QUILLET_HAVE_X11
    catchXErrors();
#endif
    // A display server that is busy accepting other clients may reset a new
    // connection; a few tries tell that apart from a display that is not there.
    for (int attempt = 1; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++attempt) {
        if (noDisplaySet() || attempt == ConnectAttempts) windowFailed();
        SDL_Delay(ConnectRetryMs);
    }
    // The first surface is within the drawing budget too, whichever way SDL
    // will draw the window.
    const uint32_t bytes = sizeof(uint32_t) * (rendererAsked() ? RendererCopies : 1);
    const int scale = SDL_min(startScale(), largestScale(bytes));
    ViewWindow = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ScreenWidth * scale,
                              ScreenHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (ViewWindow == nullptr) windowFailed();
    SDL_SetWindowMinimumSize(ViewWindow, ScreenWidth, ScreenHeight);
    SDL_Surface* surface = SDL_GetWindowSurface(ViewWindow);
    if (surface == nullptr) windowFailed();
    limitWindowSize(surface);
#if QUILLET_HAVE_X11
    // Only now: a surface that SDL draws through a renderer may replace the
    // window's X window with a new one.
    watchX11();
#endif
    // Keys are read from key events only; no text input method is needed.
    SDL_StopTextInput();
    Shown = false;
}

}  // namespace

bool windowLost() { return WindowLost; }

bool pictureShown() { return Shown; }

void closeWindow() {
    if (ViewWindow != nullptr) SDL_DestroyWindow(ViewWindow);
#if QUILLET_HAVE_X11
    // Errors about a window destroyed from outside arrive now, while this
    // program's handler still takes them.
    if (WindowDisplay != nullptr) XSync(WindowDisplay, False);
    WindowDisplay = nullptr;
#endif
    ViewWindow = nullptr;
}

uint16_t getVideoMode() { return TextMode80Columns; }

void setViewTitle(const char* pictureName) {
    SDL_strlcpy(Title, TitlePrefix, sizeof(Title));
    SDL_strlcat(Title, pictureName, sizeof(Title));
    if (ViewWindow != nullptr) SDL_SetWindowTitle(ViewWindow, Title);
}

void setVideoMode(uint8_t mode) {
    if (mode != GraphicsMode) {
        closeWindow();
        return;
    }
    std::memset(ScreenMemory, 0, sizeof(ScreenMemory));
    std::memcpy(Registers, DefaultColours, sizeof(Registers));
    if (ViewWindow == nullptr) openWindow();
}

void setColours(uint8_t start, const uint8_t* triples, uint16_t count) {
    loadColourRegisters(Registers, start, triples, count);
}

void readScreenRow(uint16_t row, uint8_t* destination) {
    std::memcpy(destination, ScreenMemory + static_cast<size_t>(row) * ScreenWidth, ScreenWidth);
}

uint8_t readKeyboardPort() {
    handlePendingEvents();
    present();
    if (QuitRequested) return static_cast<uint8_t>(EscapeScanCode | ReleaseBit);
    return readPort();
}

uint8_t readKey() {
    for (;;) {
        handlePendingEvents();
        if (QuitRequested) return EscapeKey;
        if (keyQueued()) return takeKey();
        if (NeedsPresent || !Shown) present();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, KeyWaitSliceMs) != 0) handleEvent(event);
    }
}
