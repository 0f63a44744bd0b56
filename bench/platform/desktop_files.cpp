// platform/sdl/files.cpp as it is, its platform operations renamed (see
// desktop_files.h); its console output is not used by the benchmarks.
#define printText desktopPrintText
#define openRead desktopOpenRead
#define readFile desktopReadFile
#define closeFile desktopCloseFile
#define createFile desktopCreateFile
#define writeFile desktopWriteFile
#define replaceFile desktopReplaceFile
#define removeFile desktopRemoveFile
#include "platform/sdl/files.cpp"

// The desktop keeps its console text for a message box; the benchmarks show none.
void keepConsoleText(const char*, size_t) {}
