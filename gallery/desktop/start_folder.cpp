#include "gallery/desktop/start_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace {

constexpr char Key[] = "XDG_PICTURES_DIR=";
constexpr char HomeVariable[] = "$HOME";

bool isFolder(const std::string& path) {
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The value of XDG_PICTURES_DIR in `file`: a quoted path, absolute or
// starting with $HOME; empty when there is none.
std::string picturesEntry(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        if (line.rfind(Key, 0) != 0) continue;
        std::string value = line.substr(sizeof(Key) - 1);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        if (value.rfind(HomeVariable, 0) == 0) value = home + value.substr(sizeof(HomeVariable) - 1);
        if (!value.empty() && value.front() == '/') found = value;
    }
    return found;
}

}  // namespace

std::string picturesFolder() {
    const char* homeValue = std::getenv("HOME");
    const std::string home = homeValue != nullptr ? homeValue : "";
    const char* configValue = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configValue != nullptr && configValue[0] == '/' ? configValue : home + "/.config";
    const std::string pictures = picturesEntry(config + "/user-dirs.dirs", home);
    // A user-dirs.dirs entry of $HOME itself means the user has no Pictures folder.
    if (isFolder(pictures)) return pictures;
    if (isFolder(home)) return home;
    return ".";
}
