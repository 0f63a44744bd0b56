#include "gallery/desktop/folder_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

gallery::Listed kindOf(int folder, const char* name) {
    struct stat status {};
    if (fstatat(folder, name, &status, 0) != 0) return gallery::Listed::NotAFile;
    if (S_ISDIR(status.st_mode)) return gallery::Listed::Folder;
    return S_ISREG(status.st_mode) ? gallery::Listed::File : gallery::Listed::NotAFile;
}

bool listFolder(void* context, const char* path, gallery::ListSink sink) {
    if (path[0] == 0 && context != nullptr) {
        for (const std::string& name : *static_cast<const std::vector<std::string>*>(context)) {
            gallery::listed(sink, name.data(), static_cast<uint32_t>(name.size()), kindOf(AT_FDCWD, name.c_str()));
        }
        return true;
    }
    DIR* folder = opendir(path);
    if (folder == nullptr) return false;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        gallery::listed(sink, entry->d_name, static_cast<uint32_t>(std::strlen(entry->d_name)),
                        kindOf(dirfd(folder), entry->d_name));
    }
    closedir(folder);
    return true;
}

int32_t readFile(void*, const char* path, uint8_t* buffer, uint32_t count) {
    // Non-blocking, so that a FIFO put at the name since the listing never waits.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    uint32_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, buffer + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
    }
    close(fd);
    return static_cast<int32_t>(got);
}

}  // namespace

gallery::GalleryFiles folderFiles(const std::vector<std::string>* given) {
    return gallery::GalleryFiles{listFolder, readFile, const_cast<std::vector<std::string>*>(given)};
}
