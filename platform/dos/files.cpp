// The file services over DOS: pictures read through handles, and snapshots
// written beside their name and put in its place only once they are whole.
#include "platform/platform.h"

#include "dos_names.h"
#include "machine.h"

using namespace machine;

namespace {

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
