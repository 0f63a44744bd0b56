// Saving a snapshot safely, whatever its format: the output name, a
// temporary file in the same folder, and putting it in place of an old
// snapshot only once every byte was stored.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "snapshot/image.h"

// Room for the picture name, a ".", an extension and the terminator.
constexpr uint16_t SnapshotNameSize = MaxNameLength + 1 + ExtensionLength + 1;

// Builds the output name for `pictureName`: the name up to the first "." of
// its last path component (after the last '/', '\' or ':'), then "." and
// `extension`; a last component without "." gets the "." and extension
// appended.
void buildSnapshotName(const char* pictureName, const char* extension, char (&name)[SnapshotNameSize]);

// The names one snapshot uses: the output and the temporary file.
struct SnapshotNames {
    char output[SnapshotNameSize];
    char temporary[SnapshotNameSize];
};

enum class SaveResult : uint8_t { Saved, Failed };

// Writes `image` in `format` next to the picture, the snapshot tone sounding
// meanwhile. The file appears whole or not at all: it is written under a
// temporary name in the same folder (the output name with extension "$$$",
// or "$$_" when that could open the picture itself) and put in place only
// when every write and the close succeeded; otherwise the temporary file is
// removed and the failure is told with snapshotFailed.
SaveResult saveSnapshot(const char* pictureName, const SnapshotFormat& format, const SnapshotImage& image,
                        SnapshotNames& names);
