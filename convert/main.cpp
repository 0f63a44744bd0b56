// quillet-convert: converts C64 FLI pictures to the viewer's BMP snapshot, to
// PNG, or to PNG thumbnails, without a display.
//
//   quillet-convert [-m] [-s SIZE] PICTURE OUTPUT
//   quillet-convert [-m] [-s SIZE] [--bmp] [-r] [-v] -d FOLDER PICTURE...
//
// A disk image (.d64) among the PICTUREs of a -d run stands for the files on it.
//
// Exit status 0 when everything was converted, 1 when anything failed (or a
// -d run converted no picture), 2 for a command line it does not take (and a
// failed --help or --version), 128 + the signal's number for a run ended by a
// quit signal.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cwctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/batch.h"
#include "convert/convert.h"
#include "convert/headless.h"
#include "convert/options.h"
#include "convert/plan.h"
#include "convert/report.h"
#include "platform/shared/utf8.h"
#include "snapshot/save.h"

namespace {

// The --help lines that are this program's own: how OUTPUT names standard
// output, and how the exit status line ends.
const char StandardOutputUsage[] = "  OUTPUT - or /dev/stdout standard output: PNG, or the BMP snapshot with --bmp\n";
const char ExitStatusUsage[] =
    ",\n"
    "128 + N stopped by signal N (SIGINT, SIGTERM, SIGHUP or SIGQUIT).\n";

// Writes `text` to standard output; a write that fails (a full disk, a closed
// descriptor) is a line on standard error and status 2.
int writeOut(const char* text) {
    size_t count = std::strlen(text);
    while (count > 0) {
        const ssize_t written = write(STDOUT_FILENO, text, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            reportLine(std::string("cannot write standard output (") + std::strerror(written == 0 ? ENOSPC : errno) +
                       ")");
            return UsageError;
        }
        text += written;
        count -= static_cast<size_t>(written);
    }
    return Converted;
}

// The names of standard output as an OUTPUT.
bool isStandardOutput(const char* name) {
    return std::strcmp(name, headless::StandardOutput) == 0 || std::strcmp(name, "/dev/stdout") == 0;
}

// Creates `folder` and the folders above it that are missing.
bool makeFolder(const std::string& folder, std::vector<std::string>& made, std::string& reason) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0777) == 0) {
            made.push_back(part);
        } else if (errno != EEXIST) {
            reason = std::strerror(errno);
            return false;
        }
    }
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        reason = std::strerror(ENOTDIR);
        return false;
    }
    return true;
}

// The file `name` reaches; with `itself` a link at `name` counts as the file
// itself (an output replaces a link there, not the file it points to).
FileKey keyOf(const struct stat& info) {
    return FileKey{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool fileKey(const std::string& name, FileKey& key, bool itself) {
    struct stat info;
    if ((itself ? lstat(name.c_str(), &info) : stat(name.c_str(), &info)) != 0) return false;
    key = keyOf(info);
    return true;
}

void removeFolder(const std::string& folder) { rmdir(folder.c_str()); }

// Told by the file system's own answer: a file made under one name is looked
// up under that name with the case of each letter swapped.
bool ignoresCase(const std::string& folder) {
    std::string probe = (!folder.empty() && folder.back() == '/' ? folder : folder + "/") + ".quillet-case-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    std::string swapped = probe;
    for (size_t at = probe.rfind('/') + 1; at < swapped.size(); ++at) {
        const char c = swapped[at];
        if (c >= 'a' && c <= 'z') swapped[at] = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') swapped[at] = static_cast<char>(c - 'A' + 'a');
    }
    struct stat made, other;
    const bool same = lstat(probe.c_str(), &made) == 0 && lstat(swapped.c_str(), &other) == 0 &&
                      made.st_dev == other.st_dev && made.st_ino == other.st_ino;
    unlink(probe.c_str());
    return same;
}

void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Each code point's simple upper case (of the C.UTF-8 locale; ASCII only
// without it); bytes that are not UTF-8 text stay as they are.
std::string upperCase(const std::string& name) {
    static const locale_t text = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    std::string out;
    size_t at = 0;
    while (at < name.size()) {
        const size_t from = at;
        const uint32_t code = decodeUtf8(bytes, name.size(), at);
        if (code == NotUtf8 || code < 0x80) {
            for (size_t i = from; i < at; ++i) {
                const char c = name[i];
                out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            continue;
        }
        const uint32_t upper = text != static_cast<locale_t>(0) ? static_cast<uint32_t>(towupper_l(code, text)) : code;
        appendUtf8(out, upper);
    }
    return out;
}

bool isFolder(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Folders are told by lstat, so a link to one is not a folder; a link to a
// regular file is a file.
// Each name is looked at relative to the folder's descriptor, so the
// listing is of the one folder opened, whatever its path leads to later.
bool listFolder(const std::string& folder, std::vector<FolderName>& names, FileKey& itself, std::string& reason) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat opened;
    DIR* listing = fd >= 0 && fstat(fd, &opened) == 0 ? fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        reason = std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    itself = keyOf(opened);
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        FolderName found{entry->d_name, Listed::Other, {}, ""};
        struct stat info, target;
        if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            found.problem = std::strerror(errno);
        } else if (S_ISDIR(info.st_mode)) {
            found.kind = Listed::Folder;
            found.key = keyOf(info);
        } else if (S_ISREG(info.st_mode)) {
            found.kind = Listed::File;
            found.key = keyOf(info);
        } else if (S_ISLNK(info.st_mode) && fstatat(fd, entry->d_name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
            found.kind = Listed::File;
            found.key = keyOf(target);
        }
        names.push_back(found);
    }
    closedir(listing);
    return true;
}

// Opened without waiting (a FIFO's writer), so that anything but a regular
// file is refused at once; a quit signal ends a read that waits.
bool readFile(const std::string& name, std::vector<uint8_t>& bytes, size_t most, std::string& reason) {
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        close(fd);
        return false;
    }
    bytes.assign(most, 0);
    size_t got = 0;
    while (got < most) {
        const ssize_t count = read(fd, bytes.data() + got, most - got);
        if (count < 0 && errno == EINTR && headless::quitSignal() == 0) continue;
        if (count < 0) {
            reason = headless::quitSignal() != 0 ? "stopped" : std::strerror(errno);
            close(fd);
            return false;
        }
        if (count == 0) break;
        got += static_cast<size_t>(count);
    }
    close(fd);
    bytes.resize(got);
    return true;
}

// Paths joined with '/'; the name of a picture is what follows its last '/'.
constexpr PlanSystem Posix{'/', "/", "/", fileKey, makeFolder, removeFolder, ignoresCase, upperCase,
                           isFolder, listFolder, readFile};

int finish(int status) {
    const int signal = headless::quitSignal();
    return signal != 0 ? headless::stop(signal) : status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int ended = readOptions(argc, argv, OptionsConsole{StandardOutputUsage, ExitStatusUsage, writeOut, isStandardOutput}, options);
    if (ended >= 0) return ended;
    const Conversion& base = options.base;
    const char* folder = options.folder;

    // A closed standard error must not end a run half done.
    std::signal(SIGPIPE, SIG_IGN);
    headless::installQuitHandlers();

    if (folder == nullptr) {
        const Result result = convertPicture(base);
        if (headless::quitSignal() != 0) return finish(Failed);
        return reportResult(base, result, false) == Tally::Converted ? Converted : Failed;
    }

    std::vector<BatchJob> jobs;
    std::vector<std::string> made;
    const bool planned = planRun(Posix, options, argv + options.firstPicture, argc - options.firstPicture, jobs, made);
    const bool converted = planned && runBatch(jobs, isatty(STDERR_FILENO) == 1, options.verbose);
    // A run stopped by a quit signal leaves its folders as they are.
    if (headless::quitSignal() == 0) removeEmptyFolders(Posix, made);
    return finish(converted ? Converted : Failed);
}
