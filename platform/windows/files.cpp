// The viewer's file services: the Windows file layer (windows_files.cpp) as it is.
#include "platform/platform.h"
#include "platform/windows/windows_files.h"

bool openRead(const char* name, FileHandle& handle) { return windows_files::openRead(name, handle); }
bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
    return windows_files::readFile(handle, buffer, count);
}
bool closeFile(FileHandle handle) { return windows_files::closeFile(handle); }
bool replacesFile(const char* name, const char* existing) { return windows_files::replacesFile(name, existing); }
bool createTemporary(const char* name, FileHandle& handle) { return windows_files::createTemporary(name, handle); }
bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    return windows_files::writeFile(handle, bytes, count);
}
bool commitFile(FileHandle handle, const char* name) { return windows_files::commitFile(handle, name); }
void discardFile(FileHandle handle) { windows_files::discardFile(handle); }
