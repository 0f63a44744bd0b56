// quillet-convert.exe: the converter on Windows, PNG through Windows' own
// imaging component (wic_png.cpp). The command line of the desktop
// converter, read from the wide arguments (UTF-16 at the system, UTF-8
// inside):
//
//   quillet-convert [-m] [-s SIZE] PICTURE OUTPUT
//   quillet-convert [-m] [-s SIZE] [--bmp] [-r] -d FOLDER PICTURE...
//
// A -d run converts its pictures one after another in this process. Exit
// status 0 when everything was
// converted, 1 when anything failed, 2 for a command line it does not take.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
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
bool makeFolder(const std::string& folder, DWORD& error) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && !isSeparator(folder[at])) continue;
        const std::string part = folder.substr(0, at);
        if (part.size() == 2 && part[1] == ':') continue;  // a drive
        if (CreateDirectoryW(wide(part).c_str(), nullptr) == 0 && GetLastError() != ERROR_ALREADY_EXISTS) {
            error = GetLastError();
            return false;
        }
    }
    const DWORD attributes = GetFileAttributesW(wide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = ERROR_DIRECTORY;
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

bool makeFolderTold(const std::string& folder, std::string& reason) {
    DWORD error = 0;
    if (makeFolder(folder, error)) return true;
    reason = systemText(error);
    return false;
}

// Paths joined with a backslash, either slash ends a folder name, and a
// picture's name is what follows its last slash or drive colon.
constexpr PlanSystem WindowsPaths{'\\', "/\\", "/\\:", fileKey, makeFolderTold};

bool isFolder(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(wide(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string cannotRead(DWORD error) { return "cannot read (" + systemText(error) + ")"; }

// Adds the files under `folder` to `entries`, by name in byte order (of
// UTF-8), each with its place in the tree: folders are entered (never
// through a link, and never the output folder `output`), files are pictures
// to try, links to folders are skipped.
void walk(const std::string& folder, const std::string& subfolder, const FileKey& output, std::vector<Entry>& entries) {
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW(wide(joined(WindowsPaths, folder, "*")).c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) {
        entries.push_back(Entry{folder, subfolder, true, false, cannotRead(GetLastError())});
        return;
    }
    std::vector<std::pair<std::string, DWORD>> names;
    do {
        const size_t units = std::wcslen(found.cFileName);
        std::string name(units * 3 + 1, '\0');
        name.resize(toUtf8(found.cFileName, units, name.data(), name.size()));
        if (name != "." && name != "..") names.emplace_back(name, found.dwFileAttributes);
    } while (FindNextFileW(listing, &found) != 0);
    FindClose(listing);
    std::sort(names.begin(), names.end());
    for (const auto& [name, attributes] : names) {
        const std::string path = joined(WindowsPaths, folder, name);
        const bool folderHere = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (folderHere && !link) {
            FileKey id;
            if (!fileKey(path, id, false) || id != output) walk(path, subfolder + name + "\\", output, entries);
            continue;
        }
        entries.push_back(Entry{path, subfolder, true, folderHere, ""});
    }
}

int convertOne(const Conversion& conversion) {
    const Result result = convertPicture(conversion);
    if (result.outcome != Outcome::Converted) {
        reportFailure(conversion.picture, describeFailure(conversion, result));
        return Failed;
    }
    const std::string warning = describeWarning(result);
    if (!warning.empty()) reportWarning(conversion.picture, warning);
    return Converted;
}

int run(int argc, char** argv) {
    Options options;
    const int ended = readOptions(argc, argv, OptionsConsole{StandardOutputUsage, ExitStatusUsage, writeOut, isStandardOutput}, options);
    if (ended >= 0) return ended;
    const Conversion& base = options.base;
    const char* folder = options.folder;
    if (folder == nullptr) return convertOne(base);

    DWORD error = 0;
    if (!makeFolder(folder, error)) {
        reportLine(std::string(folder) + ": cannot create the folder (" + systemText(error) + ")");
        return Failed;
    }
    FileKey output{};
    fileKey(folder, output, false);
    std::vector<Entry> entries;
    for (int i = options.firstPicture; i < argc; ++i) {
        if (options.recursive && isFolder(argv[i])) {
            walk(argv[i], "", output, entries);
        } else {
            entries.push_back(Entry{argv[i], "", false, false, ""});
        }
    }
    // Refusals are told before anything is converted; then one picture after
    // another: the core keeps static buffers, and one process converts one
    // picture at a time. A file found in a walk that is no picture is
    // skipped, not failed.
    std::vector<BatchJob> jobs = planBatch(WindowsPaths, folder, entries, base, options.extension);
    int status = Converted;
    for (const BatchJob& job : jobs) {
        if (job.skipped || job.refusal.empty()) continue;
        reportFailure(job.conversion.picture, job.refusal);
        status = Failed;
    }
    for (const BatchJob& job : jobs) {
        if (job.skipped || !job.refusal.empty()) continue;
        const Result result = convertPicture(job.conversion);
        if (result.outcome == Outcome::UnknownLayout && job.walked) continue;
        if (result.outcome != Outcome::Converted) {
            reportFailure(job.conversion.picture, describeFailure(job.conversion, result));
            status = Failed;
        } else if (const std::string warning = describeWarning(result); !warning.empty()) {
            reportWarning(job.conversion.picture, warning);
        }
    }
    return status;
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
