#include "gallery/windows/folder_files.h"

#include "platform/windows/text.h"
#include "platform/windows/windows_files.h"

namespace {

using windows_files::WidePathUnits;

// A name's UTF-8 bytes: up to three a UTF-16 unit.
constexpr size_t NameBytes = MAX_PATH * 3 + 1;

// `path` as the system takes it; a drive alone ("C:") is its root.
bool folderName(const std::string& path, wchar_t (&out)[WidePathUnits]) {
    const bool drive = path.size() == 2 && path[1] == ':';
    return windows_files::systemName(drive ? (path + "/").c_str() : path.c_str(), out);
}

gallery::Listed kindOf(DWORD attributes, const wchar_t* name) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return gallery::Listed::Folder;
    return windows_files::isDeviceName(name) ? gallery::Listed::NotAFile : gallery::Listed::File;
}

void listGiven(const std::vector<std::string>& given, gallery::ListSink sink) {
    static wchar_t path[WidePathUnits];
    for (const std::string& name : given) {
        DWORD attributes = INVALID_FILE_ATTRIBUTES;
        if (folderName(name, path)) attributes = GetFileAttributesW(path);
        const gallery::Listed kind =
            attributes == INVALID_FILE_ATTRIBUTES ? gallery::Listed::NotAFile : kindOf(attributes, path);
        gallery::listed(sink, name.data(), static_cast<uint32_t>(name.size()), kind);
    }
}

bool listFolder(void* context, const char* path, gallery::ListSink sink) {
    if (path[0] == 0 && context != nullptr) {
        listGiven(*static_cast<const std::vector<std::string>*>(context), sink);
        return true;
    }
    static wchar_t pattern[WidePathUnits];
    if (!folderName(path, pattern)) return false;
    size_t length = 0;
    while (pattern[length] != 0) ++length;
    if (length + 3 > WidePathUnits) return false;
    if (pattern[length - 1] != L'\\') pattern[length++] = L'\\';
    pattern[length++] = L'*';
    pattern[length] = 0;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive
    do {
        if (found.cFileName[0] == L'.' || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) continue;
        size_t units = 0;
        while (units < MAX_PATH && found.cFileName[units] != 0) ++units;
        char name[NameBytes];
        const size_t bytes = toUtf8(found.cFileName, units, name, sizeof name);
        gallery::listed(sink, name, static_cast<uint32_t>(bytes), kindOf(found.dwFileAttributes, found.cFileName));
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return true;
}

int32_t readFile(void*, const char* path, uint8_t* buffer, uint32_t count) {
    return windows_files::readDiskFile(path, buffer, count);
}

}  // namespace

gallery::GalleryFiles folderFiles(const std::vector<std::string>* given) {
    return gallery::GalleryFiles{listFolder, readFile, const_cast<std::vector<std::string>*>(given)};
}
