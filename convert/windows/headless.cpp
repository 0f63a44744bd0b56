// The Windows converter's file services: the Windows file layer
// (platform/windows/windows_files.h), with standard output as an output. The
// screen, the colour registers and the silent rest are the null platform's.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "convert/headless.h"
#include "platform/platform.h"
#include "platform/windows/windows_files.h"
#include "platform/windows/text.h"

namespace {

// Standard output as an output: its own handle, written as the bytes come,
// with no temporary file.
constexpr FileHandle StandardOutputHandle = 0xFFFF;

bool isStandardOutput(const char* name) { return std::strcmp(name, headless::StandardOutput) == 0; }

const char* OwnFailure = nullptr;

}  // namespace

// A folder does not open as a file; it is told in the desktop's words.
bool openRead(const char* name, FileHandle& handle) {
    if (windows_files::openRead(name, handle)) return true;
    static wchar_t wide[MaxNameLength + 1];
    toUtf16(name, SIZE_MAX, wide, sizeof wide / sizeof wide[0]);
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        OwnFailure = "Is a directory";
    }
    return false;
}
bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
    return windows_files::readFile(handle, buffer, count);
}
bool closeFile(FileHandle handle) { return windows_files::closeFile(handle); }
bool replacesFile(const char* name, const char* existing) {
    return !isStandardOutput(name) && windows_files::replacesFile(name, existing);
}
bool createTemporary(const char* name, FileHandle& handle) {
    if (isStandardOutput(name)) {
        handle = StandardOutputHandle;
        return true;
    }
    return windows_files::createTemporary(name, handle);
}
bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    if (handle != StandardOutputHandle) return windows_files::writeFile(handle, bytes, count);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (count > 0) {
        DWORD written = 0;
        if (output == nullptr || output == INVALID_HANDLE_VALUE ||
            WriteFile(output, bytes, count, &written, nullptr) == 0 || written == 0) {
            OwnFailure = GetLastError() == ERROR_NO_DATA ? "Broken pipe" : "No space left on device";
            return false;
        }
        bytes += written;
        count = static_cast<uint16_t>(count - written);
    }
    return true;
}
bool commitFile(FileHandle handle, const char* name) {
    if (handle == StandardOutputHandle) return true;
    return windows_files::commitFile(handle, name);
}
void discardFile(FileHandle handle) {
    if (handle != StandardOutputHandle) windows_files::discardFile(handle);
}

namespace headless {

int quitSignal() { return 0; }

// The Windows file layer opens by name only; a walk's file is not checked
// again at its open here.
void expectFile(uint64_t, uint64_t) {}

const char* takeFailure() {
    const char* own = OwnFailure;
    OwnFailure = nullptr;
    const char* files = takeFileFailure();
    return own != nullptr ? own : files;
}

// The system's error in the terms the conversion tells them apart by.
int takeOpenError() {
    const DWORD error = windows_files::takeOpenError();
    if (error == 0) return 0;
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
}

int64_t takeReadLength() { return windows_files::takeReadLength(); }

namespace {
bool Missing = false;
}  // namespace

bool readSmallFile(const char* name, uint8_t* buffer, size_t room, size_t& length, const char*& reason) {
    Missing = false;
    static wchar_t wide[MaxNameLength + 1];
    toUtf16(name, SIZE_MAX, wide, sizeof wide / sizeof wide[0]);
    const HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide);
        Missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        reason = Missing ? "No such file or directory"
                 : attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                     ? "Is a directory"
                 : error == ERROR_ACCESS_DENIED ? "Permission denied"
                                                : "Input/output error";
        return false;
    }
    length = 0;
    for (;;) {
        uint8_t extra;
        uint8_t* const into = length < room ? buffer + length : &extra;
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(length < room ? room - length : 1);
        if (ReadFile(file, into, want, &got, nullptr) == 0) {
            reason = "Input/output error";
            CloseHandle(file);
            return false;
        }
        length += got;
        if (got == 0 || length > room) break;
    }
    CloseHandle(file);
    return true;
}

bool missingFile() { return Missing; }

std::string settingFile(const char* name) {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    char utf8[4 * MAX_PATH];
    return std::string(utf8, toUtf8(folder, length, utf8, sizeof utf8)) + "\\quillet\\" + name;
}

}  // namespace headless
