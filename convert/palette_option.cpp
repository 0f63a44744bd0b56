#include "convert/palette_option.h"

#include "convert/headless.h"
#include "palette/palette_file.h"

namespace {

// Room for a palette file and the one byte that shows it is too long.
uint8_t FileBytes[MaxPaletteFileBytes + 1];

// The names to choose from, for the line of a name that is none.
std::string paletteNames() {
    std::string names;
    for (const NamedPalette& named : NamedPalettes) names += std::string(names.empty() ? "" : ", ") + named.name;
    return names;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

}  // namespace

bool findPalette(const std::string& text, PaletteColours& file, const PaletteColours*& chosen, std::string& problem) {
    if (const NamedPalette* named = findNamedPalette(text.c_str())) {
        chosen = named->colours;
        return true;
    }
    size_t length = 0;
    const char* reason = "";
    if (!headless::readSmallFile(text.c_str(), FileBytes, sizeof FileBytes, length, reason)) {
        // A value that looks like no file name may be a name mistyped.
        const bool fileName = text.find_first_of("/\\.") != std::string::npos;
        problem = headless::missingFile() && !fileName
                      ? "palette " + text + ": no palette of that name (" + paletteNames() + ") and no such file"
                      : "palette file " + text + ": cannot read it (" + reason + ")";
        return false;
    }
    const PaletteFileResult read = readPaletteFile(FileBytes, static_cast<uint32_t>(length), file);
    if (read.fault == PaletteFileFault::TooLong) {
        problem = "palette file " + text + ": " + paletteFileFaultText(read.fault);
        return false;
    }
    if (read.fault != PaletteFileFault::None) {
        problem = "palette file " + text + ", line " + std::to_string(read.line) + ": " +
                  paletteFileFaultText(read.fault);
        return false;
    }
    chosen = &file;
    return true;
}

bool userPalette(PaletteColours& file, const PaletteColours*& chosen, std::string& problem) {
    chosen = nullptr;
    const std::string setting = headless::settingFile(PaletteSettingName);
    if (setting.empty()) return true;
    // A setting is one short line; what does not fit is not a setting.
    uint8_t bytes[1024];
    size_t length = 0;
    const char* reason = "";
    if (!headless::readSmallFile(setting.c_str(), bytes, sizeof bytes, length, reason)) {
        if (headless::missingFile()) return true;
        problem = "palette setting " + setting + ": cannot read it (" + reason + ")";
        return false;
    }
    if (length > sizeof bytes) {
        problem = "palette setting " + setting + ": longer than one line of a palette name or file";
        return false;
    }
    size_t end = 0;
    while (end < length && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    std::string line(reinterpret_cast<const char*>(bytes), end);
    while (!line.empty() && isBlank(line.back())) line.pop_back();
    size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    line = line.substr(start);
    if (line.empty()) return true;
    if (findNamedPalette(line.c_str()) == nullptr && !isAbsolute(line)) {
        const size_t folder = setting.find_last_of("/\\");
        line = setting.substr(0, folder + 1) + line;
    }
    return findPalette(line, file, chosen, problem);
}
