// Files over POSIX, as the desktop program uses them. The platform services
// of files.cpp forward here; the benchmarks and tools call these directly to
// run exactly the desktop's file code.
#pragma once

#include <cstdint>

namespace posix_files {

// errno of the last operation that failed, 0 if none has since the last take.
int takeLastError();

// The operations of platform/platform.h of the same names; a handle is the
// file descriptor.
bool openRead(const char* name, uint16_t& handle);
bool readFile(uint16_t handle, uint8_t* buffer, uint16_t count);
bool closeFile(uint16_t handle);
bool createFile(const char* name, uint16_t& handle);
bool writeFile(uint16_t handle, const uint8_t* bytes, uint16_t count);
bool replaceFile(const char* from, const char* to);
void removeFile(const char* name);

}  // namespace posix_files
