// The window class of a Windows program with a window of its own.
#include "platform/windows_window/window_class.h"

bool registerWindowClass(const wchar_t* name, WNDPROC onMessage, UINT style) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = style;
    type.lpfnWndProc = onMessage;
    type.hInstance = instance;
    type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(ProgramIcon));
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.lpszClassName = name;
    return RegisterClassExW(&type) != 0;
}
