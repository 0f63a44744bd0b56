// quillet-gallery.exe: browsing folders of pictures in a window, over Win32.
// The window, its messages and Windows' file system beneath the gallery's
// own window (gallery/ui/browser.h); the viewer's file services, tones and
// notices (platform/windows/) beneath its snapshots.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gallery/ui/browser.h"
#include "gallery/windows/folder_files.h"
#include "platform/platform.h"
#include "platform/windows/text.h"
#include "platform/windows/windows_files.h"
#include "platform/windows/windows_platform.h"
#include "platform/windows_window/window_class.h"

volatile LONG QuitRequested = 0;
DWORD MainThread = 0;

// The console's message box is the viewer's, for a run that showed no
// picture; the gallery's notices go to its console or redirect only.
bool pictureShown() { return true; }

namespace {

constexpr wchar_t WindowClass[] = L"QuilletGallery";
constexpr DWORD WindowStyle = WS_OVERLAPPEDWINDOW;
// A tile drawn by a worker wakes the window with this message; one is
// enough however many tiles were drawn meanwhile.
constexpr UINT TileMessage = WM_APP + 1;
constexpr LPARAM RepeatBit = LPARAM{1} << 30;  // the key was already down

HWND Window = nullptr;
std::atomic<bool> TilePending{false};
int WheelTurned = 0;  // wheel movement not yet a whole notch

// The drawing: a 32-bit DIB section of the client area's size.
HDC Drawing = nullptr;
HBITMAP Bitmap = nullptr;
void* Pixels = nullptr;
int BitmapWidth = 0;
int BitmapHeight = 0;

// The keys the gallery answers, as Windows names them.
constexpr GalleryKeyName<WPARAM> Keys[] = {
    {VK_LEFT, GalleryKey::Left},     {VK_RIGHT, GalleryKey::Right},        {VK_UP, GalleryKey::Up},
    {VK_DOWN, GalleryKey::Down},     {VK_PRIOR, GalleryKey::PageUp},       {VK_NEXT, GalleryKey::PageDown},
    {VK_HOME, GalleryKey::Home},     {VK_END, GalleryKey::End},            {VK_RETURN, GalleryKey::Enter},
    {VK_BACK, GalleryKey::Backspace}, {VK_ESCAPE, GalleryKey::Escape},     {'M', GalleryKey::Mixed},
    {VK_F10, GalleryKey::Snapshot},
};

GalleryKey galleryKey(WPARAM code) { return galleryKeyOf(Keys, code); }

std::wstring wide(const std::string& text) {
    std::wstring out(text.size() + 1, L'\0');
    out.resize(toUtf16(text.c_str(), text.size(), out.data(), out.size()));
    return out;
}

std::string narrow(const wchar_t* text) {
    size_t units = 0;
    while (text[units] != 0) ++units;
    std::string out(units * 3, '\0');
    out.resize(toUtf8(text, units, out.data(), out.size()));
    return out;
}

// A path as the model holds it, '/' between its parts, and back.
std::string modelPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string systemPath(const std::string& path) {
    std::string shown = path;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    if (shown.size() == 2 && shown[1] == ':') shown += '\\';  // a drive alone: its root
    return shown;
}

void tileDrawn() {
    if (!TilePending.exchange(true)) PostMessageW(Window, TileMessage, 0, 0);
}

uint32_t mapped(void*, uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

// The title as the gallery has it now, and the window drawn again.
void changed() {
    if (Window == nullptr) return;
    static std::string shown;
    const std::string title = browser::title();
    if (title != shown) {
        shown = title;
        SetWindowTextW(Window, wide(title).c_str());
    }
    InvalidateRect(Window, nullptr, FALSE);
    if (browser::quitting()) DestroyWindow(Window);
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int width = std::max(1, static_cast<int>(client.right));
    const int height = std::max(1, static_cast<int>(client.bottom));
    if (Bitmap == nullptr || width != BitmapWidth || height != BitmapHeight) {
        if (Bitmap != nullptr) DeleteObject(Bitmap);
        if (Drawing == nullptr) Drawing = CreateCompatibleDC(dc);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        Bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &Pixels, nullptr, 0);
        BitmapWidth = Bitmap != nullptr ? width : 0;
        BitmapHeight = Bitmap != nullptr ? height : 0;
        if (Bitmap != nullptr) SelectObject(Drawing, Bitmap);
    }
    if (Bitmap != nullptr) {
        GdiFlush();
        browser::draw(Canvas{static_cast<uint8_t*>(Pixels), width * 4, width, height, mapped, nullptr});
        BitBlt(dc, 0, 0, width, height, Drawing, 0, 0, SRCCOPY);
    }
    EndPaint(window, &ps);
}

// The window size that gives a client area of `width` x `height` pixels.
SIZE frameFor(int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, WindowStyle, FALSE, 0);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

LRESULT CALLBACK onMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (galleryKey(w) == GalleryKey::Other) break;  // Alt+F4 still closes
            browser::key(galleryKey(w), (l & RepeatBit) != 0);
            changed();
            return 0;  // F10 is the snapshot key here, not the menu key
        case WM_SYSKEYUP:
            if (w == VK_F10) return 0;
            break;
        case WM_SYSCOMMAND:
            // No menu opens from the keyboard (Alt or F10 alone).
            if ((w & 0xFFF0) == SC_KEYMENU) return 0;
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            browser::click(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)),
                           message == WM_LBUTTONDBLCLK ? 2 : 1);
            changed();
            return 0;
        case WM_MOUSEWHEEL:
            WheelTurned += GET_WHEEL_DELTA_WPARAM(w);
            browser::wheel(WheelTurned / WHEEL_DELTA);
            WheelTurned %= WHEEL_DELTA;
            changed();
            return 0;
        case TileMessage:
            TilePending = false;
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_SIZE:
            if (w != SIZE_MINIMIZED) {
                browser::resized(LOWORD(l), HIWORD(l));
                changed();
            }
            return 0;
        case WM_GETMINMAXINFO: {
            const SIZE smallest = frameFor(GalleryMinimumWidth, GalleryMinimumHeight);
            reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{smallest.cx, smallest.cy};
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // every pixel is painted
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_DESTROY:
            Window = nullptr;
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, w, l);
}

// Ctrl-C, Ctrl-Break and the console's closing close the window. The
// handler runs on a thread of its own.
BOOL WINAPI onConsoleEvent(DWORD) {
    InterlockedExchange(&QuitRequested, 1);
    PostThreadMessageW(MainThread, WM_QUIT, 0, 0);
    return TRUE;
}

// ---- The file system

std::string absolute(const std::string& path) {
    static wchar_t full[windows_files::WidePathUnits];
    const std::wstring given = wide(path);
    const DWORD units = GetFullPathNameW(given.c_str(), windows_files::WidePathUnits, full, nullptr);
    if (units == 0 || units >= windows_files::WidePathUnits) return std::string();
    std::string found = modelPath(narrow(full));
    while (found.size() > 3 && found.back() == '/') found.pop_back();  // "C:/" stays
    return found;
}

bool exists(const std::string& path, bool& folder) {
    static wchar_t name[windows_files::WidePathUnits];
    if (!windows_files::systemName(systemPath(path).c_str(), name)) return false;
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

// The user's Pictures folder, or the user's profile folder.
std::string pictures() {
    wchar_t* found = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_Pictures, 0, nullptr, &found) == S_OK) folder = narrow(found);
    CoTaskMemFree(found);
    if (folder.empty()) {
        wchar_t profile[MAX_PATH];
        const DWORD units = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
        if (units > 0 && units < MAX_PATH) folder = narrow(profile);
    }
    bool isFolder = false;
    return !folder.empty() && exists(modelPath(folder), isFolder) && isFolder ? folder : std::string(".");
}

void write(bool error, const char* text) {
    const HANDLE stream = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    size_t length = 0;
    while (text[length] != 0) ++length;
    WriteFile(stream, text, static_cast<DWORD>(length), &written, nullptr);
}

[[noreturn]] void windowFailed() {
    write(true, "quillet-gallery: cannot open a window\n");
    ExitProcess(1);
}

void openWindow() {
    if (!registerWindowClass(WindowClass, onMessage, CS_DBLCLKS)) windowFailed();
    // At most the share of the monitor's work area the viewer's window may
    // take at start.
    RECT work{0, 0, GalleryStartWidth, GalleryStartHeight};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const SIZE frame =
        frameFor(std::min(GalleryStartWidth, static_cast<int>(work.right - work.left) * GalleryComfortablePercent / 100),
                 std::min(GalleryStartHeight, static_cast<int>(work.bottom - work.top) * GalleryComfortablePercent / 100));
    Window = CreateWindowExW(0, WindowClass, wide(browser::title()).c_str(), WindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                             frame.cx, frame.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (Window == nullptr) windowFailed();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MainThread = GetCurrentThreadId();
    attachConsole();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; argv != nullptr && i < count; ++i) arguments.push_back(narrow(argv[i]));
    LocalFree(argv);

    const StartFiles system{absolute, exists, pictures, write};
    static std::vector<std::string> given;
    std::string start;
    int status = browser::readCommandLine(arguments, system, given, start);
    if (status >= 0) ExitProcess(static_cast<UINT>(status));
    status = browser::open(BrowserHost{folderFiles(&given), tileDrawn, systemPath}, system, given, start);
    if (status >= 0) ExitProcess(static_cast<UINT>(status));
    openWindow();
    RECT client;
    GetClientRect(Window, &client);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    browser::startTiles(std::min(cores, GalleryMostWorkers), client.right, client.bottom);
    changed();
    ShowWindow(Window, SW_SHOWNORMAL);
    SetForegroundWindow(Window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    browser::stop();
    closeSpeaker();
    ExitProcess(0);
}
