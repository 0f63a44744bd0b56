// The file layer over the Win32 API, for every Windows program: the file
// services of platform/platform.h, the reason of the last failure, and what
// a program tells a picture's absence and size by.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace windows_files {

// The services of platform/platform.h with their contracts.
bool openRead(const char* name, FileHandle& handle);
bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count);
bool closeFile(FileHandle handle);
bool replacesFile(const char* name, const char* existing);
bool createTemporary(const char* name, FileHandle& handle);
bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count);
bool commitFile(FileHandle handle, const char* name);
void discardFile(FileHandle handle);

// The system error of the last openRead that failed, 0 if none has since the
// last take: tells a picture that does not exist from one that does not open.
DWORD takeOpenError();

// The bytes read from the file the last openRead opened (a disk file), or -1
// for anything else (a pipe, a device) and when none was read. Taking it
// forgets it.
int64_t takeReadLength();

}  // namespace windows_files

// Why the last file operation that failed did so, as text for a notice (the
// words the desktop gives the same failure where it has them, otherwise
// Windows' own); nullptr if none has failed since the last take. Taking it
// forgets it.
const char* takeFileFailure();
