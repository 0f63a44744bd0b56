#include "snapshot/save.h"

namespace {

constexpr char TemporaryExtension[] = "$$$";
constexpr char SpareTemporaryExtension[] = "$$_";
static_assert(sizeof(TemporaryExtension) == ExtensionLength + 1, "three letters");
static_assert(sizeof(SpareTemporaryExtension) == ExtensionLength + 1, "three letters");

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when `name` may open the same file as `picture`. Letter case does not
// count, and DOS cuts an extension to three characters, so a picture whose
// name merely begins with `name` (PIC.$$$X) counts as the same file.
bool mayBeSameFile(const char* name, const char* picture) {
    for (; *name != 0; ++name, ++picture) {
        if (upper(*name) != upper(*picture)) return false;
    }
    return true;
}

// The sink of a file being written: every write goes to the open handle.
bool writeToFile(void* context, const uint8_t* bytes, uint16_t count) {
    return writeFile(*static_cast<FileHandle*>(context), bytes, count);
}

}  // namespace

void buildSnapshotName(const char* pictureName, const char* extension, char (&name)[SnapshotNameSize]) {
    uint16_t lastComponent = 0;
    uint16_t length = 0;
    for (; pictureName[length] != 0; ++length) {
        if (isSeparator(pictureName[length])) lastComponent = static_cast<uint16_t>(length + 1);
    }
    uint16_t end = lastComponent;
    while (end < length && pictureName[end] != '.') ++end;
    for (uint16_t i = 0; i < end; ++i) name[i] = pictureName[i];
    name[end] = '.';
    for (uint8_t i = 0; i < ExtensionLength; ++i) name[end + 1 + i] = extension[i];
    name[end + 1 + ExtensionLength] = 0;
}

SaveResult saveImage(const char* source, const SnapshotFormat& format, const SnapshotImage& image,
                     SnapshotNames& names) {
    // The temporary name must never be the source itself.
    buildSnapshotName(names.output, TemporaryExtension, names.temporary);
    if (mayBeSameFile(names.temporary, source)) buildSnapshotName(names.output, SpareTemporaryExtension, names.temporary);
    bool stored = false;
    FileHandle handle;
    if (createFile(names.temporary, handle)) {
        stored = format.encode(image, ByteSink{writeToFile, &handle});
        stored = closeFile(handle) && stored;
        stored = stored && replaceFile(names.temporary, names.output);
        if (!stored) removeFile(names.temporary);
    }
    return stored ? SaveResult::Saved : SaveResult::Failed;
}

SaveResult saveSnapshot(const char* pictureName, const SnapshotFormat& format, const SnapshotImage& image,
                        SnapshotNames& names) {
    speakerOn();
    buildSnapshotName(pictureName, format.extension, names.output);
    const SaveResult result = saveImage(pictureName, format, image, names);
    speakerOff();
    if (result == SaveResult::Failed) snapshotFailed(names.output);
    return result;
}
