// The platform operations over MS-DOS, the video BIOS, the VGA colour
// registers, the keyboard controller and the PC speaker.
#include "platform/platform.h"

#include "dos_names.h"
#include "machine.h"

using namespace machine;

// Bytes 80h..FFh of the program segment prefix: the tail's length, its text,
// then a carriage return. Placed by the linker script.
extern "C" const uint8_t ProgramTail[128];

namespace {

// The 16-bit offset of a pointer within our one segment, for DS:DX and ES:DI.
inline uint16_t near(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

inline uint16_t function(uint8_t number, uint8_t low = 0) {
    return static_cast<uint16_t>(number << 8 | low);
}

// The BIOS clock's ticks (18.2065 a second) that last at least `ms`.
constexpr uint32_t ticksFor(uint16_t ms) { return (uint32_t{ms} * 182065u + 9999999u) / 10000000u; }

// The snapshot tone (the BIOS beep's pitch) and the failed-snapshot tone, in
// ticks.
constexpr uint32_t SnapshotToneTicks = ticksFor(SnapshotToneMs);
constexpr uint32_t FailureToneTicks = ticksFor(FailureToneMs);
uint32_t SnapshotToneStart;

void setSpeaker(bool on) {
    const uint8_t bits = inPort(SpeakerPort);
    outPort(SpeakerPort, on ? static_cast<uint8_t>(bits | SpeakerBits) : static_cast<uint8_t>(bits & ~SpeakerBits));
}

void setToneDivisor(uint16_t divisor) {
    outPort(TimerCommandPort, TimerChannel2SquareWave);
    outPort(TimerChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
    outPort(TimerChannel2Port, static_cast<uint8_t>(divisor >> 8));
}

// The temporary file of the snapshot being written. DOS runs one program at a
// time, so a fixed name beside the snapshot serves; a second one is taken when
// the first is in use (a file left by an interrupted run, or the picture).
constexpr char TemporaryExtensions[][4] = {"$$$", "$$_"};
char TemporaryName[MaxNameLength + 8];

// Creates `name` only when no file of that name exists (never truncates one).
bool createNewFile(const char* name, FileHandle& handle) {
    uint16_t ax = function(DosCreateNewFile);
    bool failed;
    asm volatile("int %2"
                 : "=@ccc"(failed), "+a"(ax)
                 : "i"(DosInterrupt), "c"(NormalAttributes), "d"(near(name))
                 : "memory");
    if (failed) return false;
    handle = ax;
    return true;
}

bool isDevice(FileHandle handle) {
    uint16_t ax = function(DosIoctl, GetDeviceInformation);
    uint16_t dx;
    bool failed;
    asm volatile("int %3" : "=@ccc"(failed), "+a"(ax), "=d"(dx) : "i"(DosInterrupt), "b"(handle) : "memory");
    return failed || (dx & IsDeviceBit) != 0;
}

// The DOS version, major << 8 | minor.
uint16_t dosVersion() {
    uint16_t ax = function(DosGetVersion);
    asm volatile("int %1" : "+a"(ax) : "i"(DosInterrupt) : "bx", "cx", "cc");
    return static_cast<uint16_t>((ax & 0xFF) << 8 | ax >> 8);
}

bool closeHandle(FileHandle handle) {
    uint16_t ax = function(DosCloseFile);
    bool failed;
    asm volatile("int %2" : "=@ccc"(failed), "+a"(ax) : "i"(DosInterrupt), "b"(handle) : "memory");
    return !failed;
}

// Writes the file's data and directory entry to the disk: with the commit
// call where DOS has it, otherwise by closing a duplicate of the handle,
// which DOS 2 and later make write out the file's buffers and directory
// entry while the handle itself stays open.
bool commit(FileHandle handle) {
    static const bool hasCommit = dosVersion() >= CommitFileVersion;
    bool failed;
    if (hasCommit) {
        uint16_t ax = function(DosCommitFile);
        asm volatile("int %2" : "=@ccc"(failed), "+a"(ax) : "i"(DosInterrupt), "b"(handle) : "memory");
        return !failed;
    }
    uint16_t duplicate = function(DosDuplicateHandle);
    asm volatile("int %2" : "=@ccc"(failed), "+a"(duplicate) : "i"(DosInterrupt), "b"(handle) : "memory");
    return !failed && closeHandle(duplicate);
}

// False when there is no such file.
bool getAttributes(const char* name, uint16_t& attributes) {
    uint16_t ax = function(DosFileAttributes, GetAttributes);
    uint16_t cx;
    bool failed;
    asm volatile("int %3" : "=@ccc"(failed), "+a"(ax), "=c"(cx) : "i"(DosInterrupt), "d"(near(name)) : "memory");
    if (failed) return false;
    attributes = cx;
    return true;
}

// Failure (no such file) is not reported.
void deleteFile(const char* name) {
    uint16_t ax = function(DosDeleteFile);
    asm volatile("int %1" : "+a"(ax) : "i"(DosInterrupt), "d"(near(name)) : "memory", "cc");
}

bool renameFile(const char* from, const char* to) {
    uint16_t ax = function(DosRenameFile);
    bool failed;
    asm volatile("int %2"
                 : "=@ccc"(failed), "+a"(ax)
                 : "i"(DosInterrupt), "d"(near(from)), "D"(near(to))
                 : "memory");
    return !failed;
}

}  // namespace

CommandTail commandTail() {
    uint16_t length = ProgramTail[0];
    if (length > MaxTailLength) length = MaxTailLength + 1;
    return CommandTail{&ProgramTail[1], length};
}

void printText(const char* text) {
    asm volatile("int %0" : : "i"(DosInterrupt), "a"(function(DosPrintText)), "d"(near(text)) : "memory");
}

uint8_t readKey() {
    uint16_t ax = function(DosReadKey);
    asm volatile("int %1" : "+a"(ax) : "i"(DosInterrupt));
    return static_cast<uint8_t>(ax & 0xFF);
}

void exitProcess(uint8_t status) {
    asm volatile("int %0" : : "i"(DosInterrupt), "a"(function(DosExit, status)));
    __builtin_unreachable();
}

bool openRead(const char* name, FileHandle& handle) {
    uint16_t ax = function(DosOpenFile, AccessReadOnly);
    bool failed;
    asm volatile("int %2" : "=@ccc"(failed), "+a"(ax) : "i"(DosInterrupt), "d"(near(name)) : "memory");
    if (failed) return false;
    handle = ax;
    return true;
}

bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
    uint16_t ax = function(DosReadFile);
    bool failed;
    asm volatile("int %2"
                 : "=@ccc"(failed), "+a"(ax)
                 : "i"(DosInterrupt), "b"(handle), "c"(count), "d"(near(buffer))
                 : "memory");
    return !failed;
}

bool closeFile(FileHandle handle) { return closeHandle(handle); }

bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    uint16_t ax = function(DosWriteFile);
    bool failed;
    asm volatile("int %2"
                 : "=@ccc"(failed), "+a"(ax)
                 : "i"(DosInterrupt), "b"(handle), "c"(count), "d"(near(bytes))
                 : "memory");
    return !failed && ax == count;
}

bool replacesFile(const char* name, const char* existing) { return sameDosName(name, existing); }

bool createTemporary(const char* name, FileHandle& handle) {
    for (const char* extension : TemporaryExtensions) {
        if (!withExtension(name, extension, TemporaryName, sizeof TemporaryName)) return false;
        if (!createNewFile(TemporaryName, handle)) continue;
        if (!isDevice(handle)) return true;
        // CON, NUL and the like are devices under any extension: no file to write.
        closeFile(handle);
        return false;
    }
    return false;
}

bool commitFile(FileHandle handle, const char* name) {
    // Closed whether or not the commit worked: a handle left open would be
    // lost to every later snapshot (a program has only a few).
    bool stored = commit(handle);
    stored = closeFile(handle) && stored;
    // DOS refuses to create over a read-only file, and so does this; a folder
    // or a volume label is no file to replace.
    uint16_t attributes;
    if (stored && getAttributes(name, attributes) &&
        (attributes & (ReadOnlyAttribute | DirectoryAttribute | VolumeLabelAttribute)) != 0) {
        stored = false;
    }
    // DOS rename never replaces an existing file: the old one goes first (a
    // missing one is no failure).
    if (stored) {
        deleteFile(name);
        stored = renameFile(TemporaryName, name);
    }
    if (!stored) {
        deleteFile(TemporaryName);
        return false;
    }
    // The renamed directory entry goes to the disk too.
    asm volatile("int %1" : : "a"(function(DosDiskReset)), "i"(DosInterrupt) : "memory", "cc");
    return true;
}

void discardFile(FileHandle handle) {
    closeFile(handle);
    deleteFile(TemporaryName);
}

uint16_t getVideoMode() {
    uint16_t ax = function(VideoGetMode);
    asm volatile("int %1" : "+a"(ax) : "i"(VideoInterrupt) : "bx", "cc");
    return ax;
}

void setVideoMode(uint8_t mode) {
    uint16_t ax = function(VideoSetMode, mode);
    asm volatile("int %1" : "+a"(ax) : "i"(VideoInterrupt) : "bx", "cx", "dx", "si", "di", "cc", "memory");
}

void setColours(uint8_t start, const uint8_t* triples, uint16_t count) {
    outPort(DacWriteIndexPort, start);
    const uint16_t values = static_cast<uint16_t>(count * 3);
    for (uint16_t i = 0; i < values; ++i) outPort(DacDataPort, triples[i]);
}

void readScreenRow(uint16_t row, uint8_t* destination) {
    constexpr uint16_t RowBytes = 320;
    const uint32_t first = static_cast<uint32_t>(row) * RowBytes;
    for (uint16_t x = 0; x < RowBytes; ++x) {
        uint8_t value;
        asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(first + x));
        destination[x] = value;
    }
}

uint8_t readKeyboardPort() { return inPort(KeyboardDataPort); }

void speakerOn() {
    SnapshotToneStart = biosTicks();
    setSpeaker(true);
}

void speakerOff() {
    waitTicksSince(SnapshotToneStart, SnapshotToneTicks);
    setSpeaker(false);
}

void setViewTitle(const char*) {}

void snapshotFailed(const char*) {
    setToneDivisor(static_cast<uint16_t>(TimerInputHz / FailureToneHz));
    setSpeaker(true);
    waitTicksSince(biosTicks(), FailureToneTicks);
    setSpeaker(false);
    setToneDivisor(BiosBeepDivisor);
}
