// The window class of a Windows program with a window of its own: its
// messages, the program's icon and the arrow cursor.
#pragma once

#include <windows.h>

// The program's icon among its resources (platform/windows/quillet.rc.in).
constexpr UINT_PTR ProgramIcon = 1;

// Registers the window class `name` of this program: its messages go to
// `onMessage`, its windows carry the program's icon and the arrow cursor,
// `style` holds its CS_ flags. Once a name: false when Windows refuses
// (GetLastError says why), as it does for a name registered before.
bool registerWindowClass(const wchar_t* name, WNDPROC onMessage, UINT style);
