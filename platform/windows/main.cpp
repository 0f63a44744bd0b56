// Entry of the Windows program: the command tail from Windows' own command
// line, the console requests that end the program like ESC, and the single
// process exit.
#include "app/flow.h"
#include "platform/platform.h"
#include "platform/windows/text.h"
#include "windows_platform.h"

volatile LONG QuitRequested = 0;
DWORD MainThread = 0;

namespace {

// The UTF-8 bytes of the tail; one byte more than the longest tail so that
// an overlong tail is handed over as MaxTailLength + 1 bytes.
uint8_t TailText[MaxTailLength + 1];
uint16_t TailLength;

constexpr wchar_t Quote = L'"';

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The command line after the program name, as Windows' own rule for the
// program name reads it: up to the closing quote when it starts with one,
// otherwise up to the first blank or tab. The rest, its first blank
// included, is the tail, unchanged.
const wchar_t* afterProgramName(const wchar_t* line) {
    if (*line == Quote) {
        ++line;
        while (*line != 0 && *line != Quote) ++line;
        if (*line == Quote) ++line;
        return line;
    }
    while (*line != 0 && !isBlank(*line)) ++line;
    return line;
}

void readTail() {
    const wchar_t* tail = afterProgramName(GetCommandLineW());
    size_t units = 0;
    while (tail[units] != 0) ++units;
    TailLength = static_cast<uint16_t>(toUtf8(tail, units, reinterpret_cast<char*>(TailText), sizeof TailText));
}

// Ctrl-C, Ctrl-Break and the console's closing end the view as ESC does.
// The handler runs on a thread of its own: the main thread is woken with a
// message. A closing console ends the process once the handler returns, so
// it waits a moment for the program to end by itself.
BOOL WINAPI onConsoleEvent(DWORD event) {
    InterlockedExchange(&QuitRequested, 1);
    PostThreadMessageW(MainThread, WM_NULL, 0, 0);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(2000);
    return TRUE;
}

// Pixels, not scaled bitmaps: the window follows each monitor's scale
// itself (per-monitor aware, version 2 where Windows has it).
void becomeDpiAware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    const HMODULE user = GetModuleHandleW(L"user32.dll");
    auto setContext = reinterpret_cast<SetContext>(
        reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
    if (setContext != nullptr) {
        if (setContext(reinterpret_cast<HANDLE>(-4)) != 0) return;  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
        if (setContext(reinterpret_cast<HANDLE>(-3)) != 0) return;  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE
    }
    SetProcessDPIAware();
}

}  // namespace

CommandTail commandTail() { return CommandTail{TailText, TailLength}; }

void exitProcess(uint8_t status) {
    showUnseenMessages();
    closeSpeaker();
    closeWindow();
    ExitProcess(status);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MainThread = GetCurrentThreadId();
    attachConsole();
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    becomeDpiAware();
    readTail();
    programMain();
}
