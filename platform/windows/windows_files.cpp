// The file services over the Win32 API: names in UTF-8 inside and UTF-16
// at the system, files read whole, and snapshots written into a new file of
// their own in the picture's folder and moved over the old one in one step.
#include "platform/windows/windows_files.h"

#include "platform/platform.h"
#include "platform/shared/file_failure.h"
#include "platform/windows/text.h"

namespace {

using windows_files::WidePathUnits;
// Names from this length on get the \\?\ form, which has no MAX_PATH limit;
// shorter ones are handed over as they are.
constexpr size_t LongNameUnits = MAX_PATH - 12;

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Opens what a name names itself, a folder or a link included.
constexpr DWORD OpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// The reasons of this code's own, in the desktop's words.
using file_failure::NotRegular;
using file_failure::ReadOnly;
using file_failure::SameFile;
constexpr char IsFolder[] = "Is a directory";

// System errors in the words the desktop gives the same failures; others
// keep Windows' own text.
struct ErrorText {
    DWORD error;
    const char* text;
};
constexpr ErrorText ErrorTexts[] = {
    {ERROR_DISK_FULL, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, "No space left on device"},
    {ERROR_ACCESS_DENIED, "Permission denied"},
    {ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, "No such file or directory"},
    {ERROR_WRITE_PROTECT, "Read-only file system"},
    {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
};

// Names that Windows takes for devices in every folder, with or without an
// extension (CON.bmp is the console).
constexpr const wchar_t* DeviceNames[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"CONIN$", L"CONOUT$", L"COM1", L"COM2", L"COM3", L"COM4", L"COM5",
    L"COM6", L"COM7", L"COM8", L"COM9", L"COM\u00B9", L"COM\u00B2", L"COM\u00B3", L"LPT1", L"LPT2", L"LPT3",
    L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9", L"LPT\u00B9", L"LPT\u00B2", L"LPT\u00B3"};

// The temporary names this code uses begin with this, as on the desktop.
constexpr wchar_t TemporaryPrefix[] = L".quillet-";
constexpr int TemporaryDigits = 8;
constexpr int TemporaryTries = 16;

file_failure::Last<DWORD> LastFailure;

bool failed(DWORD error = GetLastError()) { return LastFailure.failed(error); }

bool failedBecause(const char* reason) { return LastFailure.failedBecause(reason); }

// Which file a handle reaches: its volume and its number there.
struct Identity {
    bool known;
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

bool operator==(const Identity& a, const Identity& b) {
    return a.known && b.known && a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

Identity identityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) return Identity{false, 0, 0, 0};
    return Identity{true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

Identity identityOfName(const wchar_t* name, DWORD flags) {
    const HANDLE handle = CreateFileW(name, 0, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Identity{false, 0, 0, 0};
    const Identity found = identityOf(handle);
    CloseHandle(handle);
    return found;
}

// The file the last openRead opened, as it was when it was read: a snapshot
// never replaces it, even when its name has changed since. The name it was
// opened by, and the folder it was found in, held open: a name in that
// folder (the same folder part, as typed) is made there, wherever the folder
// is now.
Identity ReadIdentity{false, 0, 0, 0};
char ReadName[MaxNameLength + 1];
HANDLE ReadFolder = INVALID_HANDLE_VALUE;

// The error of the last open that failed; the bytes read from the file the
// last openRead opened, while it is open (-1 when it is no disk file).
DWORD OpenError = 0;
int64_t ReadLength = -1;

// The open files: handle n is Files[n].
constexpr FileHandle MaxFiles = 4;
struct FileSlot {
    HANDLE handle;
    bool temporary;
    wchar_t path[WidePathUnits];  // a temporary file's own name
};
FileSlot Files[MaxFiles];
constexpr FileHandle NoHandle = MaxFiles;
FileHandle ReadHandle = NoHandle;

bool takeSlot(HANDLE handle, bool temporary, FileHandle& slot) {
    for (FileHandle n = 0; n < MaxFiles; ++n) {
        if (Files[n].handle != nullptr) continue;
        Files[n].handle = handle;
        Files[n].temporary = temporary;
        slot = n;
        return true;
    }
    return false;
}

FileSlot* slotOf(FileHandle handle) {
    return handle < MaxFiles && Files[handle].handle != nullptr ? &Files[handle] : nullptr;
}

// `name` in the form Windows opens: UTF-16, and the \\?\ form of its full
// path once it is long. False when it does not fit.
wchar_t WideName[WidePathUnits];
wchar_t FullName[WidePathUnits];

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The \\?\ form of the full path of `name` (UTF-16) in `out`, with `full`
// for the work; a name in that form already stays as it is. False when it
// does not fit.
bool longForm(const wchar_t* name, wchar_t (&out)[WidePathUnits], wchar_t (&full)[WidePathUnits]) {
    if (name[0] == L'\\' && name[1] == L'\\' && (name[2] == L'?' || name[2] == L'.')) {
        for (size_t i = 0; i == 0 || name[i - 1] != 0; ++i) out[i] = name[i];
        return true;
    }
    const DWORD units = GetFullPathNameW(name, WidePathUnits, full, nullptr);
    if (units == 0 || units >= WidePathUnits - 8) return false;
    const bool share = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t* prefix = share ? L"\\\\?\\UNC" : L"\\\\?\\";
    size_t length = 0;
    for (const wchar_t* c = prefix; *c != 0; ++c) out[length++] = *c;
    for (size_t i = share ? 1 : 0; i <= units; ++i) out[length++] = full[i];
    return true;
}

bool widen(const char* name, wchar_t (&out)[WidePathUnits]) {
    const size_t units = toUtf16(name, SIZE_MAX, WideName, WidePathUnits);
    if (units < LongNameUnits) {
        for (size_t i = 0; i <= units; ++i) out[i] = WideName[i];
        return true;
    }
    return longForm(WideName, out, FullName) || failed(ERROR_FILENAME_EXCED_RANGE);
}

// Where the last component of a path starts.
size_t lastComponent(const wchar_t* path) {
    size_t start = 0;
    for (size_t i = 0; path[i] != 0; ++i) {
        if (isSeparator(path[i]) || (i == 1 && path[i] == L':')) start = i + 1;
    }
    return start;
}

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// True when the last component of `path` is a device name, with or without
// an extension and blanks before it.
bool namesDevice(const wchar_t* path) {
    const wchar_t* last = path + lastComponent(path);
    size_t end = 0;
    while (last[end] != 0 && last[end] != L'.' && last[end] != L':') ++end;
    while (end > 0 && last[end - 1] == L' ') --end;
    for (const wchar_t* device : DeviceNames) {
        size_t i = 0;
        while (i < end && device[i] != 0 && upper(last[i]) == device[i]) ++i;
        if (i == end && device[i] == 0) return true;
    }
    return false;
}

// True when Windows takes `name` (as typed) for a device: its last component
// is a device name, and it is not in the \\?\ form, which names a file of
// any name as it is.
bool opensDevice(const wchar_t* name) {
    const bool verbatim = name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\';
    return !verbatim && namesDevice(name);
}

// May the new file take the place of what is at `path`? Nothing there, an
// old regular file that may be written, or a link (replaced itself).
bool mayReplace(const wchar_t* path) {
    if (namesDevice(path)) return failedBecause(NotRegular);
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || failed(error);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return failedBecause(IsFolder);
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return failedBecause(ReadOnly);
    const HANDLE old = CreateFileW(path, 0, ShareAll, nullptr, OPEN_EXISTING, OpenItself, nullptr);
    if (old == INVALID_HANDLE_VALUE) return failed();
    const bool regular = GetFileType(old) == FILE_TYPE_DISK;
    const bool picture = identityOf(old) == ReadIdentity;
    CloseHandle(old);
    if (picture) return failedBecause(SameFile);
    return regular || failedBecause(NotRegular);
}

// A name for a temporary file that no other process is likely to pick at
// the same moment; creating it still fails on an existing file, and the
// caller then asks for another.
void uniqueName(wchar_t* at) {
    static uint64_t state = 0;
    if (state == 0) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        state = (static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15u ^ uint64_t{GetCurrentProcessId()} << 32) | 1;
    }
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    static const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuv";
    size_t length = 0;
    for (const wchar_t* c = TemporaryPrefix; *c != 0; ++c) at[length++] = *c;
    for (int i = 0; i < TemporaryDigits; ++i) at[length++] = digits[state >> (5 * i) & 31];
    at[length] = 0;
}

// The length of the folder part of a UTF-8 name, as typed: up to its last
// separator, or the drive of a drive-relative name ("C:pic.fli").
size_t folderPart(const char* name) {
    size_t part = 0;
    for (size_t i = 0; name[i] != 0; ++i) {
        if (name[i] == '\\' || name[i] == '/' || (i == 1 && name[i] == ':')) part = i + 1;
    }
    return part;
}

bool inReadFolder(const char* name) {
    if (ReadFolder == INVALID_HANDLE_VALUE) return false;
    const size_t part = folderPart(name);
    if (part != folderPart(ReadName)) return false;
    for (size_t i = 0; i < part; ++i) {
        if (name[i] != ReadName[i]) return false;
    }
    return true;
}

// `name` as Windows opens it; a name in the folder of the last read is put
// in that folder as it is now (its \\?\ path).
bool place(const char* name, wchar_t (&out)[WidePathUnits]) {
    if (!inReadFolder(name)) return widen(name, out);
    const DWORD length = GetFinalPathNameByHandleW(ReadFolder, out, WidePathUnits, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= WidePathUnits - 2) return widen(name, out);
    size_t at = length;
    if (!isSeparator(out[at - 1])) out[at++] = L'\\';
    const char* last = name + folderPart(name);
    const size_t units = toUtf16(last, SIZE_MAX, out + at, WidePathUnits - at);
    if (at + units >= WidePathUnits - 1) return failed(ERROR_FILENAME_EXCED_RANGE);
    return true;
}

void release(FileHandle handle) {
    Files[handle].handle = nullptr;
    Files[handle].temporary = false;
}

}  // namespace

DWORD windows_files::takeOpenError() {
    const DWORD error = OpenError;
    OpenError = 0;
    return error;
}

int64_t windows_files::takeReadLength() {
    const int64_t length = ReadLength;
    ReadLength = -1;
    return length;
}

const char* takeFileFailure() {
    static char text[1024];
    const file_failure::Last<DWORD> last = LastFailure;
    LastFailure.forget();
    const char* reason = last.reason;
    if (reason == nullptr && last.error != 0) {
        for (const ErrorText& known : ErrorTexts) {
            if (known.error == last.error) reason = known.text;
        }
    }
    if (reason == nullptr && last.error != 0) {
        systemErrorText(last.error, text, sizeof text);
        reason = text[0] != 0 ? text : nullptr;
    }
    return reason;
}

namespace windows_files {

bool openRead(const char* name, FileHandle& handle) {
    static wchar_t path[WidePathUnits];
    // A device (a serial port, say) would wait for input: no picture is
    // read from one, and the name is told as one of no file.
    toUtf16(name, SIZE_MAX, path, WidePathUnits);
    if (opensDevice(path)) {
        OpenError = ERROR_FILE_NOT_FOUND;
        return failed(OpenError);
    }
    if (!widen(name, path)) return false;
    const HANDLE file = CreateFileW(path, GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        OpenError = GetLastError();
        return failed(OpenError);
    }
    if (!takeSlot(file, false, handle)) {
        CloseHandle(file);
        return failed(ERROR_TOO_MANY_OPEN_FILES);
    }
    ReadIdentity = identityOf(file);
    ReadLength = GetFileType(file) == FILE_TYPE_DISK ? 0 : -1;
    ReadHandle = handle;
    size_t length = 0;
    while (name[length] != 0 && length < MaxNameLength) {
        ReadName[length] = name[length];
        ++length;
    }
    ReadName[length] = 0;
    if (ReadFolder != INVALID_HANDLE_VALUE) CloseHandle(ReadFolder);
    // The folder part of the name as typed; "." for a name without one.
    static wchar_t folder[WidePathUnits];
    const size_t part = lastComponent(path);
    if (part == 0) {
        folder[0] = L'.';
        folder[1] = 0;
    } else {
        for (size_t i = 0; i < part; ++i) folder[i] = path[i];
        folder[part] = 0;
    }
    ReadFolder = CreateFileW(folder, FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr);
    return true;
}

bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
    const FileSlot* file = slotOf(handle);
    if (file == nullptr) return failed(ERROR_INVALID_HANDLE);
    uint16_t stored = 0;
    while (stored < count) {
        DWORD got = 0;
        if (ReadFile(file->handle, buffer + stored, count - stored, &got, nullptr) == 0) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;  // the end of a pipe's data
            return failed(error);
        }
        if (got == 0) break;
        stored = static_cast<uint16_t>(stored + got);
    }
    if (handle == ReadHandle && ReadLength >= 0) ReadLength += stored;
    return true;
}

bool closeFile(FileHandle handle) {
    const FileSlot* file = slotOf(handle);
    if (file == nullptr) return failed(ERROR_INVALID_HANDLE);
    if (handle == ReadHandle) ReadHandle = NoHandle;
    const bool closed = CloseHandle(file->handle) != 0 || failed();
    release(handle);
    return closed;
}

bool replacesFile(const char* name, const char* existing) {
    static wchar_t target[WidePathUnits];
    static wchar_t source[WidePathUnits];
    static wchar_t fullTarget[WidePathUnits];
    static wchar_t fullSource[WidePathUnits];
    if (!widen(name, target) || !widen(existing, source)) return false;
    // One name under Windows' rules: letter case, and the blanks and dots
    // it drops from the end of a name.
    const DWORD a = GetFullPathNameW(target, WidePathUnits, fullTarget, nullptr);
    const DWORD b = GetFullPathNameW(source, WidePathUnits, fullSource, nullptr);
    if (a != 0 && b != 0 && a < WidePathUnits && b < WidePathUnits &&
        CompareStringOrdinal(fullTarget, -1, fullSource, -1, TRUE) == CSTR_EQUAL) {
        return !failedBecause(SameFile);
    }
    // One file under two names: the file the last read opened when
    // `existing` is its name, otherwise what opening `existing` reaches now.
    // A link at `name` is replaced itself.
    if (!place(name, target)) return false;
    const Identity at = identityOfName(target, OpenItself);
    if (!at.known) return false;
    bool same = true;
    for (size_t i = 0; same && (existing[i] != 0 || ReadName[i] != 0); ++i) same = existing[i] == ReadName[i];
    const Identity file = same ? ReadIdentity : identityOfName(source, FILE_FLAG_BACKUP_SEMANTICS);
    return at == file && !failedBecause(SameFile);
}

bool createTemporary(const char* name, FileHandle& handle) {
    FileHandle slot;
    if (!takeSlot(INVALID_HANDLE_VALUE, true, slot)) return failed(ERROR_TOO_MANY_OPEN_FILES);
    FileSlot& file = Files[slot];
    if (!place(name, file.path)) {
        release(slot);
        return false;
    }
    const size_t folderEnd = lastComponent(file.path);
    if (folderEnd + sizeof TemporaryPrefix / sizeof(wchar_t) + TemporaryDigits >= WidePathUnits) {
        release(slot);
        return failed(ERROR_FILENAME_EXCED_RANGE);
    }
    // Only this program writes it, and it can be renamed while open.
    for (int attempt = 0; attempt < TemporaryTries; ++attempt) {
        uniqueName(file.path + folderEnd);
        const HANDLE created = CreateFileW(file.path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE) {
            file.handle = created;
            handle = slot;
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            release(slot);
            return failed(error);
        }
    }
    release(slot);
    return failed(ERROR_FILE_EXISTS);
}

bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    const FileSlot* file = slotOf(handle);
    if (file == nullptr) return failed(ERROR_INVALID_HANDLE);
    DWORD written = 0;
    if (WriteFile(file->handle, bytes, count, &written, nullptr) == 0) return failed();
    return written == count || failed(ERROR_DISK_FULL);
}

bool commitFile(FileHandle handle, const char* name) {
    FileSlot* file = slotOf(handle);
    if (file == nullptr || !file->temporary) return failed(ERROR_INVALID_HANDLE);
    static wchar_t target[WidePathUnits];
    bool stored = place(name, target) && mayReplace(target);
    stored = stored && (FlushFileBuffers(file->handle) != 0 || failed());
    // One step: a reader finds the old file or the new one, whole; the move
    // is on the medium when it returns.
    stored = stored &&
             (MoveFileExW(file->path, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 || failed());
    CloseHandle(file->handle);
    if (!stored) DeleteFileW(file->path);
    release(handle);
    return stored;
}

void discardFile(FileHandle handle) {
    FileSlot* file = slotOf(handle);
    if (file == nullptr) return;
    CloseHandle(file->handle);
    if (file->temporary) DeleteFileW(file->path);
    release(handle);
}

bool isDeviceName(const wchar_t* name) { return namesDevice(name); }

bool systemName(const char* name, wchar_t (&out)[WidePathUnits]) {
    // Per thread: the name as given and the work space.
    thread_local wchar_t given[WidePathUnits];
    thread_local wchar_t full[WidePathUnits];
    toUtf16(name, SIZE_MAX, given, WidePathUnits);
    // A device's own name space (\\.\) is no file's.
    if (given[0] == L'\\' && given[1] == L'\\' && given[2] == L'.') return false;
    return longForm(given, out, full);
}

int32_t readDiskFile(const char* name, uint8_t* buffer, uint32_t count) {
    thread_local wchar_t path[WidePathUnits];
    // In the long form the name is the file itself, never a device put in
    // its place; device names are refused all the same.
    if (!systemName(name, path) || namesDevice(path)) return -1;
    const HANDLE file = CreateFileW(path, GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    int64_t got = GetFileType(file) == FILE_TYPE_DISK ? 0 : -1;
    while (got >= 0 && static_cast<uint64_t>(got) < count) {
        DWORD part = 0;
        if (ReadFile(file, buffer + got, static_cast<DWORD>(count - got), &part, nullptr) == 0) {
            got = -1;
        } else if (part == 0) {
            break;
        } else {
            got += part;
        }
    }
    CloseHandle(file);
    return static_cast<int32_t>(got);
}

}  // namespace windows_files
