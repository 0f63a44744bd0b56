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

}  // namespace headless
