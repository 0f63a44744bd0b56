// The file layer over the Win32 API, for every Windows program: the file
// services of platform/platform.h, the reason of the last failure, and what
// a program tells a picture's absence and size by.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace windows_files {

// The longest path Windows takes, in UTF-16 units, terminator included.
constexpr size_t WidePathUnits = 32768;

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

// True when the last part of `name` is a name Windows takes for a device in
// every folder (CON, NUL, COM1, LPT1 ... with or without an extension).
bool isDeviceName(const wchar_t* name);

// `name` (UTF-8) as the system takes it at any length: the \\?\ form of its
// full path, '/' and '\' alike between its parts. False for a name in the
// devices' own name space (\\.\) and when it does not fit. Safe on any thread.
bool systemName(const char* name, wchar_t (&out)[WidePathUnits]);

// Reads up to `count` bytes from the start of the disk file `name` into
// `buffer`: how many were read (fewer at its end), or -1 when it is missing,
// a folder, a device name or anything else that is no disk file, or the read
// fails. Safe on any thread; touches nothing the other services keep.
int32_t readDiskFile(const char* name, uint8_t* buffer, uint32_t count);

}  // namespace windows_files

// Why the last file operation that failed did so, as text for a notice (the
// words the desktop gives the same failure where it has them, otherwise
// Windows' own); nullptr if none has failed since the last take. Taking it
// forgets it.
const char* takeFileFailure();
