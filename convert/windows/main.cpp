// quillet-convert.exe: the converter on Windows, PNG through Windows' own
// imaging component (wic_png.cpp). The command line of the desktop
// converter, read from the wide arguments (UTF-16 at the system, UTF-8
// inside):
//
//   quillet-convert [-m] [-s SIZE] PICTURE OUTPUT
//   quillet-convert [-m] [-s SIZE] [--bmp] [-r] [-v] -d FOLDER PICTURE...
//
// A -d run converts its pictures one after another in this process. Exit
// status 0 when everything was converted, 1 when anything failed (or a -d
// run converted no picture), 2 for a command line it does not take.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/headless.h"
#include "convert/options.h"
#include "convert/plan.h"
#include "convert/report.h"
#include "platform/platform.h"
#include "platform/windows/text.h"

namespace {

// The --help lines that are this program's own: how OUTPUT names standard
// output, and how the exit status line ends.
const char StandardOutputUsage[] = "  OUTPUT -                standard output: PNG, or the BMP snapshot with --bmp\n";
const char ExitStatusUsage[] = ".\n";

int writeOut(const char* text) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    size_t count = std::strlen(text);
    while (count > 0) {
        DWORD written = 0;
        if (output == nullptr || output == INVALID_HANDLE_VALUE ||
            WriteFile(output, text, static_cast<DWORD>(count), &written, nullptr) == 0 || written == 0) {
            reportLine("cannot write standard output (No space left on device)");
            return UsageError;
        }
        text += written;
        count -= written;
    }
    return Converted;
}

bool isStandardOutput(const char* name) { return std::strcmp(name, headless::StandardOutput) == 0; }

std::wstring wide(const std::string& name) {
    std::wstring out(name.size() + 1, L'\0');
    out.resize(toUtf16(name.c_str(), name.size(), out.data(), out.size()));
    return out;
}

std::string systemText(DWORD error) {
    wchar_t text[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                   sizeof text / sizeof text[0], nullptr);
    size_t units = std::wcslen(text);
    while (units > 0 && (text[units - 1] == L'\r' || text[units - 1] == L'\n' || text[units - 1] == L' ')) --units;
    std::string out(units * 3 + 1, '\0');
    out.resize(toUtf8(text, units, out.data(), out.size()));
    return out;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Creates `folder` and the folders above it that are missing.
bool makeFolder(const std::string& folder, std::vector<std::string>& made, std::string& reason) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && !isSeparator(folder[at])) continue;
        const std::string part = folder.substr(0, at);
        if (part.size() == 2 && part[1] == ':') continue;  // a drive
        if (CreateDirectoryW(wide(part).c_str(), nullptr) != 0) {
            made.push_back(part);
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            reason = systemText(GetLastError());
            return false;
        }
    }
    const DWORD attributes = GetFileAttributesW(wide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        reason = systemText(ERROR_DIRECTORY);
        return false;
    }
    return true;
}

// Which file a name reaches: its volume and its number there. `itself`: a
// link at the name counts as the file itself (an output replaces a link
// there, not the file it points to).
bool fileKey(const std::string& name, FileKey& key, bool itself) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE file = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (known) key = FileKey{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    return known;
}

void removeFolder(const std::string& folder) { RemoveDirectoryW(wide(folder).c_str()); }

// Windows names are one name whatever their case.
bool ignoresCase(const std::string&) { return true; }

// In upper case as the system maps it, locale apart.
std::string upperCase(const std::string& name) {
    const std::wstring from = wide(name);
    std::wstring upper(from.size(), L'\0');
    if (!from.empty() && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, from.data(), static_cast<int>(from.size()),
                                      upper.data(), static_cast<int>(upper.size())) == 0) {
        return name;
    }
    std::string out(upper.size() * 3 + 1, '\0');
    out.resize(toUtf8(upper.data(), upper.size(), out.data(), out.size()));
    return out;
}

bool isFolder(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(wide(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A folder that is a link (a reparse point) is no folder to enter; any
// other name is a file.
bool listFolder(const std::string& folder, std::vector<FolderName>& names, FileKey&, std::string& reason) {
    const std::string inside = folder.empty() || isSeparator(folder.back()) ? folder : folder + "\\";
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW(wide(inside + "*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) {
        reason = systemText(GetLastError());
        return false;
    }
    do {
        const size_t units = std::wcslen(found.cFileName);
        std::string name(units * 3 + 1, '\0');
        name.resize(toUtf8(found.cFileName, units, name.data(), name.size()));
        if (name == "." || name == "..") continue;
        const bool folderHere = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        FolderName listed{name, folderHere ? (link ? Listed::Other : Listed::Folder) : Listed::File, {}, ""};
        if (listed.kind == Listed::Folder) fileKey(inside + name, listed.key, false);
        names.push_back(listed);
    } while (FindNextFileW(listing, &found) != 0);
    FindClose(listing);
    return true;
}

// Anything but a file on a disk (a pipe, a device) is refused.
bool readFile(const std::string& name, std::vector<uint8_t>& bytes, size_t most, std::string& reason) {
    const HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = systemText(GetLastError());
        return false;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        reason = "not a regular file";
        return false;
    }
    bytes.assign(most, 0);
    size_t got = 0;
    while (got < most) {
        const DWORD ask = most - got < 0x10000 ? static_cast<DWORD>(most - got) : 0x10000;
        DWORD count = 0;
        if (ReadFile(file, bytes.data() + got, ask, &count, nullptr) == 0) {
            reason = systemText(GetLastError());
            CloseHandle(file);
            return false;
        }
        if (count == 0) break;
        got += count;
    }
    CloseHandle(file);
    bytes.resize(got);
    return true;
}

// Paths joined with a backslash, either slash ends a folder name, and a
// picture's name is what follows its last slash or drive colon.
constexpr PlanSystem WindowsPaths{'\\', "/\\", "/\\:", fileKey, makeFolder, removeFolder, ignoresCase,
                                  upperCase, isFolder, listFolder, readFile};

int run(int argc, char** argv) {
    Options options;
    const int ended = readOptions(argc, argv, OptionsConsole{StandardOutputUsage, ExitStatusUsage, writeOut, isStandardOutput}, options);
    if (ended >= 0) return ended;
    const Conversion& base = options.base;
    if (options.folder == nullptr) return reportResult(base, convertPicture(base), false) == Tally::Converted ? Converted : Failed;

    // Refusals are told before anything is converted; then one picture after
    // another: the core keeps static buffers, and one process converts one
    // picture at a time.
    std::vector<BatchJob> jobs;
    std::vector<std::string> made;
    bool converted = planRun(WindowsPaths, options, argv + options.firstPicture, argc - options.firstPicture, jobs, made);
    if (converted) {
        RunReport report(jobs.size(), false, options.verbose);
        for (const uint32_t job : report.start(jobs)) report.settle(jobs[job], convertPicture(jobs[job].conversion));
        converted = report.finish();
    }
    removeEmptyFolders(WindowsPaths, made);
    return converted ? Converted : Failed;
}

}  // namespace

int wmain(int argc, wchar_t** wideArgv) {
    // Lines end in LF alone, as on the desktop; BMP bytes go out unchanged.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments(static_cast<size_t>(argc));
    std::vector<char*> argv(static_cast<size_t>(argc) + 1, nullptr);
    for (int i = 0; i < argc; ++i) {
        const size_t units = std::wcslen(wideArgv[i]);
        std::string& argument = arguments[static_cast<size_t>(i)];
        argument.assign(units * 3 + 1, '\0');
        argument.resize(toUtf8(wideArgv[i], units, argument.data(), argument.size()));
        argv[static_cast<size_t>(i)] = argument.data();
    }
    return run(argc, argv.data());
}
