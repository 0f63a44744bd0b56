// The window's size: the drawing budget that bounds it, the scale it opens
// at, and the frame around its pixels at each monitor's scale.
#include "platform/platform.h"
#include "window.h"

namespace {

// The share of the monitor's work area that the window may take at start,
// in percent: room for the window frame and the task bar.
constexpr int ComfortablePercent = 85;

// The most memory the window's drawing may take, as on the desktop: the
// window's pixels, 4 bytes each, which the system keeps for it. The largest
// window is the screen's shape at the largest whole-number scale within it.
constexpr uint32_t DrawingBudget = 64u << 20;
constexpr uint32_t BytesPerWindowPixel = 4;

constexpr int DefaultDpi = 96;

// Functions of newer Windows versions, looked up so that the program still
// starts on older ones.
template <typename Function>
Function userFunction(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT windowDpi(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    static const GetDpi getDpi = userFunction<GetDpi>("GetDpiForWindow");
    const UINT dpi = getDpi != nullptr && window != nullptr ? getDpi(window) : 0;
    if (dpi != 0) return dpi;
    const HDC screen = GetDC(nullptr);
    const int found = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return found > 0 ? static_cast<UINT>(found) : DefaultDpi;
}

}  // namespace

int largestScale() {
    int scale = 1;
    while (uint64_t{ScreenWidth} * ScreenHeight * (scale + 1) * (scale + 1) * BytesPerWindowPixel <= DrawingBudget) {
        ++scale;
    }
    return scale;
}

SIZE frameFor(int width, int height, HWND window) {
    using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const Adjust adjust = userFunction<Adjust>("AdjustWindowRectExForDpi");
    RECT r{0, 0, width, height};
    if (adjust == nullptr || adjust(&r, WindowStyle, FALSE, 0, windowDpi(window)) == 0) {
        AdjustWindowRectEx(&r, WindowStyle, FALSE, 0);
    }
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void startPlace(int& scale, RECT& work) {
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &info) == 0) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
    }
    work = info.rcWork;
    const int width = (work.right - work.left) * ComfortablePercent / 100 / ScreenWidth;
    const int height = (work.bottom - work.top) * ComfortablePercent / 100 / ScreenHeight;
    scale = width < height ? width : height;
    if (scale > largestScale()) scale = largestScale();
    if (scale < 1) scale = 1;
}

void limitTrackSize(HWND window, MINMAXINFO& limits) {
    const SIZE largest = frameFor(ScreenWidth * largestScale(), ScreenHeight * largestScale(), window);
    const SIZE smallest = frameFor(ScreenWidth, ScreenHeight, window);
    limits.ptMaxTrackSize = POINT{largest.cx, largest.cy};
    limits.ptMaxSize = POINT{largest.cx, largest.cy};
    limits.ptMinTrackSize = POINT{smallest.cx, smallest.cy};
}
