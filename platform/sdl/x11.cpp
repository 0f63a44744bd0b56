// X11 under SDL: the keys that were down when the window got the focus, the
// errors about a window destroyed from outside, a lost connection, and the
// property that tells watchers the picture is shown.
#include "desktop.h"
#include "platform/shared/notice.h"
#include "window.h"

#if QUILLET_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

namespace {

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

bool WindowLost = false;  // destroyed from outside the program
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

// The X server went away: nothing can be restored, only the status kept.
int onXConnectionLost(Display*) {
    const char* parts[] = {"lost the connection to the display", nullptr};
    reportError(parts);
    endTerminalLine();
    _exit(1);
}

}  // namespace

bool windowLost() { return WindowLost; }

// SDL chains its own handler to the one it finds, and puts that one back
// when it shuts down, which is when the late errors about a closed window
// are read.
void catchXErrors() {
    if (EarlierErrorHandler == nullptr) EarlierErrorHandler = XSetErrorHandler(onXError);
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

void noteWindowSystemEvent(const SDL_SysWMmsg& message) {
    if (message.subsystem == SDL_SYSWM_X11) noteXEvent(message.msg.x11.event);
}

bool keyHeldAtFocus() {
    const bool held = NextKeyHeldAtFocus;
    NextKeyHeldAtFocus = false;
    return held;
}

// The window gets the property _QUILLET_SHOWN (CARDINAL, 32 bits, value 1).
void markShown() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(ViewWindow, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Atom shown = XInternAtom(display, "_QUILLET_SHOWN", False);
    const long value = 1;
    XChangeProperty(display, info.info.x11.window, shown, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(display);
}

void settleClosedWindow() {
    if (WindowDisplay != nullptr) XSync(WindowDisplay, False);
    WindowDisplay = nullptr;
}

#else

bool windowLost() { return false; }
void catchXErrors() {}
void watchX11() {}
void noteWindowSystemEvent(const SDL_SysWMmsg&) {}
bool keyHeldAtFocus() { return false; }
void markShown() {}
void settleClosedWindow() {}

#endif
