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
#include "vga_palette.h"

uint8_t ScreenMemory[ScreenBytes];

namespace {

static_assert(sizeof(ScreenMemory) == ScreenBytes, "one byte per pixel");

constexpr uint16_t TextMode80Columns = 0x5003;  // mode 3, 80 columns in the high byte

// The share of the usable display that the window may take at start, in
// percent: room for the window frame and panels.
constexpr int ComfortablePercent = 85;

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
SDL_Renderer* Renderer = nullptr;
SDL_Texture* Texture = nullptr;
bool WindowLost = false;  // destroyed from outside the program
bool Shown = false;         // the graphics screen has been presented once
bool NeedsPresent = false;  // the window lost its contents or changed size

ColourRegister Registers[ColourRegisterCount];
uint32_t Pixels[ScreenWidth * ScreenHeight];

// The keyboard port: the scan codes of the key events, oldest first. The
// port shows Port[0]. A press that was not read yet keeps its place until it
// has been read once, and what came after waits behind it: a press and its
// release that arrive together are both seen, as a PC's port holds a tap's
// press long enough for the program to see it. Anything else is replaced by
// the next event.
constexpr uint8_t PortLineSize = 16;
uint8_t Port[PortLineSize] = {0};
uint8_t PortCount = 1;
bool PortFrontRead = true;

void setPort(uint8_t scanCode) {
    const uint8_t last = Port[PortCount - 1];
    const bool lastUnread = PortCount > 1 || !PortFrontRead;
    if (lastUnread && (last & ReleaseBit) == 0 && PortCount < PortLineSize) {
        Port[PortCount++] = scanCode;
        return;
    }
    Port[PortCount - 1] = scanCode;
    if (PortCount == 1) PortFrontRead = false;
}

uint8_t readPort() {
    const uint8_t value = Port[0];
    if (PortCount == 1) {
        PortFrontRead = true;
        return value;
    }
    for (uint8_t i = 1; i < PortCount; ++i) Port[i - 1] = Port[i];
    --PortCount;
    PortFrontRead = false;
    return value;
}

// Key bytes in the order typed; a full queue drops new keys, as a PC does.
constexpr uint16_t KeyQueueSize = 256;
uint8_t KeyQueue[KeyQueueSize];
uint16_t QueueHead = 0;
uint16_t QueueCount = 0;

void queueKey(uint8_t byte) {
    if (QueueCount == KeyQueueSize) return;
    KeyQueue[(QueueHead + QueueCount) % KeyQueueSize] = byte;
    ++QueueCount;
}

uint8_t takeKey() {
    const uint8_t byte = KeyQueue[QueueHead];
    QueueHead = static_cast<uint16_t>((QueueHead + 1) % KeyQueueSize);
    --QueueCount;
    return byte;
}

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

uint8_t showValue(uint8_t sixBits) { return static_cast<uint8_t>((sixBits << 2) | (sixBits >> 4)); }

#if QUILLET_HAVE_X11
XErrorHandler EarlierErrorHandler = nullptr;
Display* WindowDisplay = nullptr;
::Window WindowId = 0;

// A window destroyed from outside (xdotool windowclose, say) counts as closed:
// the view loop ends as for ESC, and the errors that SDL meets while it
// still draws into the lost window are ignored.
int onXError(Display* display, XErrorEvent* error) {
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && error->resourceid == WindowId) {
        QuitRequested = 1;
        WindowLost = true;
        return 0;
    }
    return EarlierErrorHandler != nullptr ? EarlierErrorHandler(display, error) : 0;
}

// The X server went away: nothing can be restored, only the status kept.
int onXConnectionLost(Display*) {
    const char* parts[] = {"lost the connection to the display", nullptr};
    reportError(parts);
    _exit(1);
}

void watchX11() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(ViewWindow, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    WindowDisplay = info.info.x11.display;
    WindowId = info.info.x11.window;
    EarlierErrorHandler = XSetErrorHandler(onXError);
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

// Shows ScreenMemory through the colour registers at the largest whole-number
// scale that fits the window's drawable area, centred on black.
void present() {
    if (Renderer == nullptr) return;
    uint32_t colours[ColourRegisterCount];
    for (size_t i = 0; i < ColourRegisterCount; ++i) {
        const ColourRegister& r = Registers[i];
        colours[i] = 0xFF000000u | (uint32_t{showValue(r.red)} << 16) | (uint32_t{showValue(r.green)} << 8) |
                     showValue(r.blue);
    }
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) Pixels[i] = colours[ScreenMemory[i]];
    SDL_UpdateTexture(Texture, nullptr, Pixels, ScreenWidth * static_cast<int>(sizeof(uint32_t)));

    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(Renderer, &width, &height);
    int scale = SDL_min(width / ScreenWidth, height / ScreenHeight);
    if (scale < 1) scale = 1;
    const SDL_Rect target{(width - ScreenWidth * scale) / 2, (height - ScreenHeight * scale) / 2,
                          ScreenWidth * scale, ScreenHeight * scale};
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, Texture, nullptr, &target);
    SDL_RenderPresent(Renderer);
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
    quietWayland();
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

void openWindow() {
    chooseVideoDrivers();
    // A display server that is busy accepting other clients may reset a new
    // connection; a few tries tell that apart from a display that is not there.
    for (int attempt = 1; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++attempt) {
        if (noDisplaySet() || attempt == ConnectAttempts) windowFailed();
        SDL_Delay(ConnectRetryMs);
    }
    const int scale = startScale();
    ViewWindow = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ScreenWidth * scale,
                              ScreenHeight * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (ViewWindow == nullptr) windowFailed();
    SDL_SetWindowMinimumSize(ViewWindow, ScreenWidth, ScreenHeight);
    Renderer = SDL_CreateRenderer(ViewWindow, -1, 0);
    if (Renderer == nullptr) windowFailed();
#if QUILLET_HAVE_X11
    // Only now: a renderer may replace the window's X window with a new one.
    watchX11();
#endif
    Texture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, ScreenWidth,
                                ScreenHeight);
    if (Texture == nullptr) windowFailed();
    SDL_SetTextureScaleMode(Texture, SDL_ScaleModeNearest);
    // Keys are read from key events only; no text input method is needed.
    SDL_StopTextInput();
    Shown = false;
}

}  // namespace

bool windowLost() { return WindowLost; }

bool pictureShown() { return Shown; }

void closeWindow() {
    if (Texture != nullptr) SDL_DestroyTexture(Texture);
    if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
    if (ViewWindow != nullptr) SDL_DestroyWindow(ViewWindow);
#if QUILLET_HAVE_X11
    // Errors about a window destroyed from outside arrive now, while this
    // program's handler still takes them.
    if (WindowDisplay != nullptr) XSync(WindowDisplay, False);
    WindowDisplay = nullptr;
#endif
    Texture = nullptr;
    Renderer = nullptr;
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
    for (uint16_t i = 0; i < count; ++i) {
        ColourRegister& r = Registers[(start + i) % ColourRegisterCount];
        r.red = triples[3 * i] & 0x3F;
        r.green = triples[3 * i + 1] & 0x3F;
        r.blue = triples[3 * i + 2] & 0x3F;
    }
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
        if (QueueCount > 0) return takeKey();
        if (NeedsPresent || !Shown) present();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, KeyWaitSliceMs) != 0) handleEvent(event);
    }
}
