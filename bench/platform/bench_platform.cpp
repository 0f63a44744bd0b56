// The platform services for the benchmarks: a screen in memory, no display,
// no speaker, files either in memory (to time the core alone) or on disk
// through the desktop's own file code (to time the whole way from file to
// snapshot as the desktop program goes it).
#include "bench/platform/bench_platform.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "app/flow.h"
#include "bench/platform/desktop_files.h"
#include "platform/platform.h"

uint8_t ScreenMemory[64000];

namespace {

constexpr uint8_t GraphicsMode = 0x13;
constexpr uint16_t TextMode = 0x5003;     // mode 3, 80 columns: what a console reports
constexpr uint8_t F10Press = 0x44;
constexpr uint8_t F10Release = 0xC4;
constexpr uint8_t EscapeKey = 27;
constexpr size_t HandleCount = 8;         // more than the program ever holds open

bench::Files files = bench::Files::Memory;

uint8_t memoryPicture[65536];
size_t memoryPictureSize = 0;
size_t bytesWritten = 0;

// Open files of Memory mode.
bool memoryHandles[HandleCount];

uint8_t colourRegisters[256 * 3];

const uint8_t* tailText = nullptr;
uint16_t tailLength = 0;

// The key script of one run.
uint32_t portReads = 0;
uint32_t keyReads = 0;

std::jmp_buf exitPoint;
bool running = false;

bool allocate(FileHandle& handle) {
    for (size_t i = 0; i < HandleCount; ++i) {
        if (!memoryHandles[i]) {
            memoryHandles[i] = true;
            handle = static_cast<FileHandle>(i);
            return true;
        }
    }
    return false;
}

bool isOpen(FileHandle handle) { return handle < HandleCount && memoryHandles[handle]; }

[[noreturn]] void stop(int status) {
    if (!running) {
        std::fprintf(stderr, "bench platform: the program ended outside runProgram\n");
        std::abort();
    }
    std::longjmp(exitPoint, status);
}

}  // namespace

namespace bench {

void useFiles(Files chosen) { files = chosen; }

void setMemoryPicture(const uint8_t* bytes, size_t size) {
    if (size > sizeof memoryPicture) size = sizeof memoryPicture;
    std::memcpy(memoryPicture, bytes, size);
    memoryPictureSize = size;
}

size_t takeBytesWritten() {
    const size_t written = bytesWritten;
    bytesWritten = 0;
    return written;
}

int runProgram(const char* tail) {
    tailText = reinterpret_cast<const uint8_t*>(tail);
    tailLength = static_cast<uint16_t>(std::strlen(tail));
    portReads = 0;
    keyReads = 0;
    ColourMode = 'd';
    running = true;
    const int status = setjmp(exitPoint);
    if (status == 0) programMain();
    running = false;
    return status;
}

}  // namespace bench

CommandTail commandTail() {
    const uint16_t length = tailLength > MaxTailLength ? static_cast<uint16_t>(MaxTailLength + 1) : tailLength;
    return CommandTail{tailText, length};
}

void printText(const char*) {}

uint8_t readKey() {
    if (keyReads++ == 0) return EscapeKey;
    stop(-1);
}

void exitProcess(uint8_t status) { stop(status); }

bool openRead(const char* name, FileHandle& handle) {
    if (files == bench::Files::Disk) return desktopOpenRead(name, handle);
    return allocate(handle);
}

bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
    if (files == bench::Files::Disk) return desktopReadFile(handle, buffer, count);
    if (!isOpen(handle)) return false;
    const size_t size = memoryPictureSize < count ? memoryPictureSize : count;
    std::memcpy(buffer, memoryPicture, size);
    return true;
}

bool closeFile(FileHandle handle) {
    if (files == bench::Files::Disk) return desktopCloseFile(handle);
    if (!isOpen(handle)) return false;
    memoryHandles[handle] = false;
    return true;
}

bool createFile(const char* name, FileHandle& handle) {
    if (files == bench::Files::Disk) return desktopCreateFile(name, handle);
    return allocate(handle);
}

bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    bytesWritten += count;
    if (files == bench::Files::Disk) return desktopWriteFile(handle, bytes, count);
    return isOpen(handle);
}

bool replaceFile(const char* from, const char* to) {
    if (files == bench::Files::Disk) return desktopReplaceFile(from, to);
    return true;
}

void removeFile(const char* name) {
    if (files == bench::Files::Disk) desktopRemoveFile(name);
}

uint16_t getVideoMode() { return TextMode; }

void setVideoMode(uint8_t mode) {
    if (mode == GraphicsMode) std::memset(ScreenMemory, 0, sizeof ScreenMemory);
}

void setColours(uint8_t start, const uint8_t* triples, uint16_t count) {
    const size_t first = static_cast<size_t>(start) * 3;
    size_t bytes = static_cast<size_t>(count) * 3;
    if (first + bytes > sizeof colourRegisters) bytes = sizeof colourRegisters - first;
    std::memcpy(colourRegisters + first, triples, bytes);
}

void readScreenRow(uint16_t row, uint8_t* destination) {
    std::memcpy(destination, ScreenMemory + static_cast<size_t>(row) * 320, 320);
}

uint8_t readKeyboardPort() { return portReads++ == 0 ? F10Press : F10Release; }

void speakerOn() {}
void speakerOff() {}

void snapshotFailed() {
    std::fprintf(stderr, "bench platform: a snapshot could not be stored; the timing would be wrong\n");
    std::abort();
}
