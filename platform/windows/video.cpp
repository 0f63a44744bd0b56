// The display and the keyboard: the 320 x 200, 256-colour screen in a
// window, the colour registers, the keyboard port and the key queue.
#include <cstring>

#include "platform/platform.h"
#include "platform/shared/key_port.h"
#include "platform/vga_palette.h"
#include "windows_platform.h"

uint8_t ScreenMemory[ScreenBytes];

namespace {

static_assert(sizeof(ScreenMemory) == ScreenBytes, "one byte per pixel");

// The share of the monitor's work area that the window may take at start,
// in percent: room for the window frame and the task bar.
constexpr int ComfortablePercent = 85;

// The most memory the window's drawing may take, as on the desktop: the
// window's pixels, 4 bytes each, which the system keeps for it. The largest
// window is the screen's shape at the largest whole-number scale within it.
constexpr uint32_t DrawingBudget = 64u << 20;
constexpr uint32_t BytesPerWindowPixel = 4;

constexpr int DefaultDpi = 96;
constexpr uint8_t EscapeScanCode = 0x01;
constexpr UINT_PTR IconResource = 1;  // the program's icon in its resources (quillet.rc)
constexpr wchar_t WindowClass[] = L"Quillet";
constexpr DWORD WindowStyle = WS_OVERLAPPEDWINDOW;

// "Quillet - " and the picture name, as setViewTitle was told.
constexpr wchar_t TitlePrefix[] = L"Quillet - ";
constexpr size_t TitlePrefixLength = sizeof(TitlePrefix) / sizeof(TitlePrefix[0]) - 1;
wchar_t Title[TitlePrefixLength + MaxNameLength + 1];

HWND ViewWindow = nullptr;
bool Closing = false;  // the program itself destroys the window
bool Shown = false;    // the graphics screen has been painted once

RegisterColour Registers[ColourRegisterCount];

// The screen and the colour registers as the window shows them now: a
// repaint that would change nothing is not asked for.
uint8_t ShownScreen[ScreenBytes];
RegisterColour ShownRegisters[ColourRegisterCount];

// The screen as a device-independent bitmap of colour indices, top row first.
struct ScreenBitmap {
    BITMAPINFOHEADER header;
    RGBQUAD colours[ColourRegisterCount];
} Bitmap;

// The keys that are down now, by scan code: released when the window loses
// the keyboard, which then sends no key-up.
bool KeyDown[256];

// Keys that give no character: the PC queues 0 and the scan code for them.
constexpr UINT TwoByteKeys[] = {VK_F1,  VK_F2,    VK_F3,   VK_F4,   VK_F5,    VK_F6,     VK_F7,    VK_F8,
                                VK_F9,  VK_F10,   VK_F11,  VK_F12,  VK_HOME,  VK_UP,     VK_PRIOR, VK_LEFT,
                                VK_RIGHT, VK_END, VK_DOWN, VK_NEXT, VK_INSERT, VK_DELETE};

// Keys seen in the port only.
constexpr UINT ModifierKeys[] = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};

bool listed(const UINT* keys, size_t count, UINT key) {
    for (size_t i = 0; i < count; ++i) {
        if (keys[i] == key) return true;
    }
    return false;
}

constexpr LPARAM RepeatBit = LPARAM{1} << 30;  // the key was already down
constexpr LPARAM AltBit = LPARAM{1} << 29;     // Alt is held

uint8_t scanCodeOf(WPARAM key, LPARAM flags) {
    const uint8_t code = static_cast<uint8_t>(flags >> 16 & 0xFF);
    if (code != 0) return code;
    return static_cast<uint8_t>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC));
}

// A key press: the port gets its scan code, and keys without a character
// (and every key with Alt) queue 0 and the scan code; the characters come
// with WM_CHAR. Repeats of a held key are no presses.
void keyPressed(WPARAM key, LPARAM flags, bool system) {
    if ((flags & RepeatBit) != 0) return;
    const uint8_t code = scanCodeOf(key, flags);
    KeyDown[code] = true;
    setPort(code);
    const UINT virtualKey = static_cast<UINT>(key);
    if (listed(ModifierKeys, sizeof ModifierKeys / sizeof ModifierKeys[0], virtualKey)) return;
    if (listed(TwoByteKeys, sizeof TwoByteKeys / sizeof TwoByteKeys[0], virtualKey) || (system && (flags & AltBit) != 0)) {
        queueKey(0);
        queueKey(code);
    }
}

void keyReleased(WPARAM key, LPARAM flags) {
    const uint8_t code = scanCodeOf(key, flags);
    if (!KeyDown[code]) return;
    KeyDown[code] = false;
    setPort(static_cast<uint8_t>(code | ReleaseBit));
}

void releaseAllKeys() {
    for (int code = 0; code < 256; ++code) {
        if (!KeyDown[code]) continue;
        KeyDown[code] = false;
        setPort(static_cast<uint8_t>(code | ReleaseBit));
    }
}

// The largest whole-number scale at which the window's pixels stay within the
// drawing budget.
int largestScale() {
    int scale = 1;
    while (uint64_t{ScreenWidth} * ScreenHeight * (scale + 1) * (scale + 1) * BytesPerWindowPixel <= DrawingBudget) {
        ++scale;
    }
    return scale;
}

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

// The window size that gives a client area of `width` x `height` pixels at `dpi`.
SIZE frameFor(int width, int height, UINT dpi) {
    using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const Adjust adjust = userFunction<Adjust>("AdjustWindowRectExForDpi");
    RECT r{0, 0, width, height};
    if (adjust == nullptr || adjust(&r, WindowStyle, FALSE, 0, dpi) == 0) AdjustWindowRectEx(&r, WindowStyle, FALSE, 0);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right;
    const int height = client.bottom;
    int scale = width / ScreenWidth < height / ScreenHeight ? width / ScreenWidth : height / ScreenHeight;
    if (scale > largestScale()) scale = largestScale();
    if (scale < 1) scale = 1;
    const int left = (width - ScreenWidth * scale) / 2;
    const int top = (height - ScreenHeight * scale) / 2;
    const int right = left + ScreenWidth * scale;
    const int bottom = top + ScreenHeight * scale;
    const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT around[] = {{0, 0, width, top}, {0, bottom, width, height}, {0, top, left, bottom}, {right, top, width, bottom}};
    for (const RECT& r : around) {
        if (r.right > r.left && r.bottom > r.top) FillRect(dc, &r, black);
    }
    for (size_t i = 0; i < ColourRegisterCount; ++i) {
        const RegisterColour& r = Registers[i];
        Bitmap.colours[i] = RGBQUAD{showValue(r.blue), showValue(r.green), showValue(r.red), 0};
    }
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, left, top, ScreenWidth * scale, ScreenHeight * scale, 0, 0, ScreenWidth, ScreenHeight,
                  ScreenMemory, reinterpret_cast<const BITMAPINFO*>(&Bitmap), DIB_RGB_COLORS, SRCCOPY);
    EndPaint(window, &ps);
    std::memcpy(ShownScreen, ScreenMemory, sizeof(ShownScreen));
    std::memcpy(ShownRegisters, Registers, sizeof(ShownRegisters));
    Shown = true;
}

void requestQuit() { InterlockedExchange(&QuitRequested, 1); }

LRESULT CALLBACK onMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_KEYDOWN:
            keyPressed(w, l, false);
            return 0;
        case WM_SYSKEYDOWN:
            keyPressed(w, l, true);
            // F10 is the snapshot key here, not the menu key; Alt+F4 still
            // closes the window.
            if (w == VK_F10) return 0;
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            keyReleased(w, l);
            if (w == VK_F10) return 0;
            break;
        case WM_CHAR:
            if ((l & RepeatBit) == 0 && w < 0x80) queueKey(static_cast<uint8_t>(w));
            return 0;
        case WM_SYSCHAR:
            return 0;  // queued as 0 and the scan code at the key press; no beep
        case WM_SYSCOMMAND:
            // No menu opens from the keyboard (Alt or F10 alone).
            if ((w & 0xFFF0) == SC_KEYMENU) return 0;
            break;
        case WM_KILLFOCUS:
            releaseAllKeys();
            return 0;
        case WM_GETMINMAXINFO: {
            // Within the drawing budget, and never smaller than the screen.
            MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(l);
            const UINT dpi = windowDpi(window);
            const SIZE largest = frameFor(ScreenWidth * largestScale(), ScreenHeight * largestScale(), dpi);
            const SIZE smallest = frameFor(ScreenWidth, ScreenHeight, dpi);
            limits->ptMaxTrackSize = POINT{largest.cx, largest.cy};
            limits->ptMaxSize = POINT{largest.cx, largest.cy};
            limits->ptMinTrackSize = POINT{smallest.cx, smallest.cy};
            return 0;
        }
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

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Asks for a repaint when the screen or the registers changed since the
// window last showed them, and paints at once.
void present() {
    if (ViewWindow == nullptr) return;
    if (Shown && std::memcmp(ShownScreen, ScreenMemory, sizeof(ShownScreen)) == 0 &&
        std::memcmp(ShownRegisters, Registers, sizeof(ShownRegisters)) == 0) {
        return;
    }
    InvalidateRect(ViewWindow, nullptr, FALSE);
    UpdateWindow(ViewWindow);
}

[[noreturn]] void windowFailed() {
    wchar_t reason[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, reason,
                   sizeof reason / sizeof reason[0], nullptr);
    size_t units = 0;
    while (reason[units] != 0) ++units;
    while (units > 0 && (reason[units - 1] == L'\r' || reason[units - 1] == L'\n' || reason[units - 1] == L' ')) --units;
    char text[1024];
    text[toUtf8(reason, units, text, sizeof text - 1)] = 0;
    const char* parts[] = {"cannot open a window: ", text, nullptr};
    reportError(parts);
    exitProcess(1);
}

// The monitor's work area (where the mouse is: where the user looks), at
// the largest whole-number scale that fits comfortably.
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

void openWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = onMessage;
    type.hInstance = instance;
    type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IconResource));
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.lpszClassName = WindowClass;
    static bool registered = false;
    if (!registered && RegisterClassExW(&type) == 0) windowFailed();
    registered = true;

    int scale = 1;
    RECT work{};
    startPlace(scale, work);
    // The size at the monitor's scale; the window is made first, off the
    // screen, because its own scale is known only once it exists.
    Closing = false;
    ViewWindow = CreateWindowExW(0, WindowClass, Title, WindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                 ScreenWidth, ScreenHeight, nullptr, nullptr, instance, nullptr);
    if (ViewWindow == nullptr) windowFailed();
    const SIZE frame = frameFor(ScreenWidth * scale, ScreenHeight * scale, windowDpi(ViewWindow));
    const int x = work.left + ((work.right - work.left) - frame.cx) / 2;
    const int y = work.top + ((work.bottom - work.top) - frame.cy) / 2;
    SetWindowPos(ViewWindow, nullptr, x, y, frame.cx, frame.cy, SWP_NOZORDER);
    Shown = false;
    ShowWindow(ViewWindow, SW_SHOWNORMAL);
    SetForegroundWindow(ViewWindow);
}

}  // namespace

bool pictureShown() { return Shown; }

void closeWindow() {
    if (ViewWindow == nullptr) return;
    Closing = true;
    DestroyWindow(ViewWindow);
    ViewWindow = nullptr;
    pumpMessages();
}

uint16_t getVideoMode() { return TextMode80Columns; }

void setViewTitle(const char* pictureName) {
    std::memcpy(Title, TitlePrefix, sizeof TitlePrefix);
    toUtf16(pictureName, SIZE_MAX, Title + TitlePrefixLength, sizeof Title / sizeof Title[0] - TitlePrefixLength);
    if (ViewWindow != nullptr) SetWindowTextW(ViewWindow, Title);
}

void setVideoMode(uint8_t mode) {
    if (mode != GraphicsMode) {
        closeWindow();
        return;
    }
    std::memset(ScreenMemory, 0, sizeof(ScreenMemory));
    std::memcpy(Registers, DefaultColours, sizeof(Registers));
    Bitmap.header.biSize = sizeof Bitmap.header;
    Bitmap.header.biWidth = ScreenWidth;
    Bitmap.header.biHeight = -static_cast<LONG>(ScreenHeight);  // top row first
    Bitmap.header.biPlanes = 1;
    Bitmap.header.biBitCount = 8;
    Bitmap.header.biCompression = BI_RGB;
    Bitmap.header.biClrUsed = ColourRegisterCount;
    if (ViewWindow == nullptr) openWindow();
}

void setColours(uint8_t start, const uint8_t* triples, uint16_t count) {
    loadColourRegisters(Registers, start, triples, count);
}

void readScreenRow(uint16_t row, uint8_t* destination) {
    std::memcpy(destination, ScreenMemory + static_cast<size_t>(row) * ScreenWidth, ScreenWidth);
}

uint8_t readKeyboardPort() {
    pumpMessages();
    present();
    if (QuitRequested) return static_cast<uint8_t>(EscapeScanCode | ReleaseBit);
    return readPort();
}

uint8_t readKey() {
    for (;;) {
        pumpMessages();
        if (QuitRequested) return EscapeKey;
        if (keyQueued()) return takeKey();
        present();
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}
