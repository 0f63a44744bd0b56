// Console output: standard output and error as the program was started
// with them, the notice line's way to standard error, and the message box of
// a run that showed no picture where there is no console to read it in.
#include "platform/platform.h"
#include "platform/shared/notice.h"
#include "platform/windows/text.h"
#include "windows_platform.h"

namespace {

constexpr char TextEnd = '$';

// Standard output and error: a console, a file or a pipe, or nothing.
HANDLE Output = nullptr;
HANDLE Errors = nullptr;
bool OutputIsConsole = false;
bool ErrorsIsConsole = false;
// Somewhere for the console text to be read: a console or a redirect.
bool TextHasReader = false;

bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool isConsole(HANDLE handle) {
    DWORD mode;
    return GetConsoleMode(handle, &mode) != 0;
}

// The handle for standard stream `which`: the one the program was started
// with when it is usable (a redirect, or a console handed down), otherwise
// the console's own output once the program is attached to one.
HANDLE streamHandle(DWORD which, HANDLE given, bool attached) {
    if (usable(given)) return given;
    if (!attached) return nullptr;
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return nullptr;
    SetStdHandle(which, console);
    return console;
}

// Writes the bytes as they are to a file or pipe; to a console as the text
// they spell (UTF-8), so that names outside the console's code page show.
void writeAll(HANDLE handle, bool console, const char* bytes, size_t count) {
    if (handle == nullptr) return;
    if (console) {
        static wchar_t wide[NoticeBytes + 1];
        while (count > 0) {
            // Pieces that end on a character boundary.
            size_t piece = count < NoticeBytes / 2 ? count : NoticeBytes / 2;
            while (piece < count && piece > 0 && (static_cast<uint8_t>(bytes[piece]) & 0xC0) == 0x80) --piece;
            const size_t units = toUtf16(bytes, piece, wide, sizeof wide / sizeof wide[0]);
            DWORD written = 0;
            if (WriteConsoleW(handle, wide, static_cast<DWORD>(units), &written, nullptr) == 0) return;
            bytes += piece;
            count -= piece;
        }
        return;
    }
    while (count > 0) {
        DWORD written = 0;
        const DWORD ask = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
        if (WriteFile(handle, bytes, ask, &written, nullptr) == 0 || written == 0) return;
        bytes += written;
        count -= written;
    }
}

}  // namespace

void attachConsole() {
    // Taken before attaching: a redirect the program was started with wins
    // over the console of the program that started it.
    const HANDLE givenOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE givenErrors = GetStdHandle(STD_ERROR_HANDLE);
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    Output = streamHandle(STD_OUTPUT_HANDLE, givenOutput, attached);
    Errors = streamHandle(STD_ERROR_HANDLE, givenErrors, attached);
    OutputIsConsole = Output != nullptr && isConsole(Output);
    ErrorsIsConsole = Errors != nullptr && isConsole(Errors);
    TextHasReader = attached || Output != nullptr;
}

void printText(const char* text) {
    const char* end = text;
    while (*end != TextEnd) ++end;
    writeAll(Output, OutputIsConsole, text, static_cast<size_t>(end - text));
    keepConsoleText(text, static_cast<size_t>(end - text));
}

void writeNotice(const char* line, size_t length) { writeAll(Errors, ErrorsIsConsole, line, length); }

void showUnseenMessages() {
    if (pictureShown() || QuitRequested || TextHasReader) return;
    // The box wants CR LF.
    static char text[KeptBytes * 2];
    const size_t length = keptTextForBox("\r\n", text, sizeof text);
    if (length == 0) return;
    static wchar_t wide[sizeof text + 1];
    toUtf16(text, length, wide, sizeof wide / sizeof wide[0]);
    MessageBoxW(nullptr, wide, L"Quillet", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
