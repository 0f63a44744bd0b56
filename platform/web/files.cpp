// The file services: the page's folder of the files it was given (chosen,
// dropped or fetched) and of the files the viewer writes, which the page
// offers as downloads.
#include <emscripten.h>

#include "platform/platform.h"
#include "platform/shared/file_failure.h"
#include "platform/web/web_platform.h"

namespace {

// Why the last snapshot was refused before anything was written, for its
// notice; null when no reason is known.
const char* RefusedBecause = nullptr;

bool sameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace

// The page's side. Each takes pointers into the module's memory; names are
// zero-terminated UTF-8.
EM_JS(int, pageOpenRead, (const char* name), { return Page.files.openRead(Page.name(name)); });
EM_JS(int, pageRead, (int handle, uint8_t* buffer, int count), { return Page.files.read(handle, buffer, count); });
EM_JS(int, pageClose, (int handle), { return Page.files.close(handle); });
EM_JS(int, pageCreateTemporary, (), { return Page.files.createTemporary(); });
EM_JS(int, pageWrite, (int handle, const uint8_t* bytes, int count), {
    return Page.files.write(handle, HEAPU8.slice(bytes, bytes + count));
});
EM_JS(int, pageCommit, (int handle, const char* name), { return Page.files.commit(handle, Page.name(name)); });
EM_JS(void, pageDiscard, (int handle), { Page.files.discard(handle); });

bool openRead(const char* name, FileHandle& handle) {
    const int opened = pageOpenRead(name);
    if (opened < 0) return false;
    handle = static_cast<FileHandle>(opened);
    return true;
}

bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) { return pageRead(handle, buffer, count) >= 0; }

bool closeFile(FileHandle handle) { return pageClose(handle) != 0; }

// The page's folder matches names exactly and has no links: a name reaches
// only the file of that very name.
bool replacesFile(const char* name, const char* existing) {
    RefusedBecause = nullptr;
    if (!sameText(name, existing)) return false;
    RefusedBecause = file_failure::SameFile;
    return true;
}

// A temporary file is bytes the page collects apart from its folder, so no
// file of the folder is touched before commitFile.
bool createTemporary(const char*, FileHandle& handle) {
    const int created = pageCreateTemporary();
    if (created < 0) return false;
    handle = static_cast<FileHandle>(created);
    return true;
}

bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) { return pageWrite(handle, bytes, count) != 0; }

// The collected bytes take the name in the page's folder in one step, and
// the page offers them as a download of that name.
bool commitFile(FileHandle handle, const char* name) { return pageCommit(handle, name) != 0; }

void discardFile(FileHandle handle) { pageDiscard(handle); }

const char* takeRefusal() {
    const char* reason = RefusedBecause;
    RefusedBecause = nullptr;
    return reason;
}
