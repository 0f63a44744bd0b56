// The window: the 320 x 200, 256-colour screen shown in a window of its
// own, opened at the switch to the graphics mode and closed at the switch
// back, and its messages. The screen and the colour registers are the
// in-memory ones (platform/shared/memory_video).
#include <cstring>

#include "platform/platform.h"
#include "platform/shared/memory_video.h"
#include "platform/shared/notice.h"
#include "platform/windows/text.h"
#include "platform/windows_window/window_class.h"
#include "window.h"
#include "windows_platform.h"

HWND ViewWindow = nullptr;
bool Shown = false;

namespace {

constexpr wchar_t WindowClass[] = L"Quillet";

// "Quillet - " and the picture name, as setViewTitle was told.
constexpr wchar_t TitlePrefix[] = L"Quillet - ";
constexpr size_t TitlePrefixLength = sizeof(TitlePrefix) / sizeof(TitlePrefix[0]) - 1;
wchar_t Title[TitlePrefixLength + MaxNameLength + 1];

bool Closing = false;  // the program itself destroys the window

void requestQuit() { InterlockedExchange(&QuitRequested, 1); }

LRESULT CALLBACK onMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (keyMessage(message, w, l)) return 0;
    switch (message) {
        case WM_GETMINMAXINFO:
            limitTrackSize(window, *reinterpret_cast<MINMAXINFO*>(l));
            return 0;
        case WM_DPICHANGED: {
            // The size Windows suggests for the monitor's scale.
            const RECT* suggested = reinterpret_cast<const RECT*>(l);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // every pixel is painted
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_CLOSE:
        case WM_ENDSESSION:
            requestQuit();
            return 0;
        case WM_DESTROY:
            // Destroyed from outside the program: closed.
            if (!Closing) requestQuit();
            ViewWindow = nullptr;
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, w, l);
}

[[noreturn]] void windowFailed() {
    char text[1024];
    systemErrorText(GetLastError(), text, sizeof text);
    const char* parts[] = {"cannot open a window: ", text, nullptr};
    reportError(parts);
    exitProcess(1);
}

void openWindow() {
    static bool registered = false;
    if (!registered && !registerWindowClass(WindowClass, onMessage, 0)) windowFailed();
    registered = true;

    int scale = 1;
    RECT work{};
    startPlace(scale, work);
    // The size at the monitor's scale; the window is made first, off the
    // screen, because its own scale is known only once it exists.
    Closing = false;
    ViewWindow = CreateWindowExW(0, WindowClass, Title, WindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                 ScreenWidth, ScreenHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (ViewWindow == nullptr) windowFailed();
    const SIZE frame = frameFor(ScreenWidth * scale, ScreenHeight * scale, ViewWindow);
    const int x = work.left + ((work.right - work.left) - frame.cx) / 2;
    const int y = work.top + ((work.bottom - work.top) - frame.cy) / 2;
    SetWindowPos(ViewWindow, nullptr, x, y, frame.cx, frame.cy, SWP_NOZORDER);
    Shown = false;
    ShowWindow(ViewWindow, SW_SHOWNORMAL);
    SetForegroundWindow(ViewWindow);
}

}  // namespace

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool pictureShown() { return Shown; }

void closeWindow() {
    if (ViewWindow == nullptr) return;
    Closing = true;
    DestroyWindow(ViewWindow);
    ViewWindow = nullptr;
    pumpMessages();
}

void setViewTitle(const char* pictureName) {
    std::memcpy(Title, TitlePrefix, sizeof TitlePrefix);
    toUtf16(pictureName, SIZE_MAX, Title + TitlePrefixLength, sizeof Title / sizeof Title[0] - TitlePrefixLength);
    if (ViewWindow != nullptr) SetWindowTextW(ViewWindow, Title);
}

void showGraphicsScreen() {
    prepareBitmap();
    if (ViewWindow == nullptr) openWindow();
}

void showTextScreen() { closeWindow(); }
