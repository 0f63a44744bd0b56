// The desktop's own file operations (platform/sdl/files.cpp), compiled under
// these names so that the benchmark platform can hand real files to exactly
// the code the desktop program runs.
#pragma once

#include "platform/platform.h"

bool desktopOpenRead(const char* name, FileHandle& handle);
bool desktopReadFile(FileHandle handle, uint8_t* buffer, uint16_t count);
bool desktopCloseFile(FileHandle handle);
bool desktopCreateFile(const char* name, FileHandle& handle);
bool desktopWriteFile(FileHandle handle, const uint8_t* bytes, uint16_t count);
bool desktopReplaceFile(const char* from, const char* to);
void desktopRemoveFile(const char* name);
