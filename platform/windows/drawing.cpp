// Drawing: the screen as a device-independent bitmap of colour indices,
// stretched onto the window (StretchDIBits) at a whole-number scale, black
// around it.
#include <cstring>

#include "platform/platform.h"
#include "platform/shared/memory_video.h"
#include "window.h"

namespace {

// The screen and the colour registers as the window shows them now: a
// repaint that would change nothing is not asked for.
uint8_t ShownScreen[ScreenBytes];
RegisterColour ShownRegisters[ColourRegisterCount];

// The screen as a device-independent bitmap of colour indices, top row first.
struct ScreenBitmap {
    BITMAPINFOHEADER header;
    RGBQUAD colours[ColourRegisterCount];
} Bitmap;

}  // namespace

void prepareBitmap() {
    Bitmap.header.biSize = sizeof Bitmap.header;
    Bitmap.header.biWidth = ScreenWidth;
    Bitmap.header.biHeight = -static_cast<LONG>(ScreenHeight);  // top row first
    Bitmap.header.biPlanes = 1;
    Bitmap.header.biBitCount = 8;
    Bitmap.header.biCompression = BI_RGB;
    Bitmap.header.biClrUsed = ColourRegisterCount;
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
        const RegisterColour& r = ColourRegisters[i];
        Bitmap.colours[i] = RGBQUAD{showValue(r.blue), showValue(r.green), showValue(r.red), 0};
    }
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, left, top, ScreenWidth * scale, ScreenHeight * scale, 0, 0, ScreenWidth, ScreenHeight,
                  ScreenMemory, reinterpret_cast<const BITMAPINFO*>(&Bitmap), DIB_RGB_COLORS, SRCCOPY);
    EndPaint(window, &ps);
    std::memcpy(ShownScreen, ScreenMemory, sizeof(ShownScreen));
    std::memcpy(ShownRegisters, ColourRegisters, sizeof(ShownRegisters));
    Shown = true;
}

void present() {
    if (ViewWindow == nullptr) return;
    if (Shown && std::memcmp(ShownScreen, ScreenMemory, sizeof(ShownScreen)) == 0 &&
        std::memcmp(ShownRegisters, ColourRegisters, sizeof(ShownRegisters)) == 0) {
        return;
    }
    InvalidateRect(ViewWindow, nullptr, FALSE);
    UpdateWindow(ViewWindow);
}
