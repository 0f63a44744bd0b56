#include "snapshot/bmp.h"

#include "app/command_line.h"
#include "decode/picture.h"
#include "decode/render.h"
#include "palette/palette.h"

const BmpField BmpHeader[] = {
    {2, 0x4D42},  // "BM"
    {4, BmpFileBytes},
    {2, 0},  // reserved
    {2, 0},  // reserved
    {4, BmpPixelOffset},
    {4, 40},  // size of the information header
    {4, ScreenWidth},
    {4, ScreenHeight},  // positive: rows stored bottom-up
    {2, 1},             // planes
    {2, 8},             // bits per pixel
    {4, 0},             // no compression
    {4, ScreenBytes},   // size of the pixel data
    {4, 0},             // horizontal pixels per metre
    {4, 0},             // vertical pixels per metre
    {4, 0},             // colours used: all 256
    {4, 0},             // important colours: all
};
static_assert(sizeof(BmpHeader) / sizeof(BmpHeader[0]) == BmpHeaderFields, "one entry per field");
static_assert(BmpPixelOffset + static_cast<uint32_t>(ScreenBytes) == BmpFileBytes, "file size");
static_assert(ScreenWidth % 4 == 0, "rows need no filling bytes");

char SnapshotName[SnapshotNameSize];

namespace {

// Header and colour table, written with one write.
uint8_t SnapshotHead[BmpPixelOffset];

// The complete file under this name until it replaces SnapshotName.
char TemporaryName[SnapshotNameSize];

constexpr uint16_t RowBufferBytes = ScreenWidth;
static_assert(RowBufferBytes <= PictureBufferSize, "the row buffer lies in the picture buffer");

void fillHead() {
    uint16_t at = 0;
    for (const BmpField& field : BmpHeader) {
        for (uint8_t i = 0; i < field.size; ++i) SnapshotHead[at++] = static_cast<uint8_t>(field.value >> (8 * i));
    }
    for (uint16_t n = 0; n < PaletteEntries; ++n) {
        SnapshotHead[at++] = BmpPalette[n][2];
        SnapshotHead[at++] = BmpPalette[n][1];
        SnapshotHead[at++] = BmpPalette[n][0];
        SnapshotHead[at++] = 0;
    }
}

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

}  // namespace

void buildSnapshotName(char* name, const char* extension) {
    uint16_t lastComponent = 0;
    uint16_t length = 0;
    for (; PictureName[length] != 0; ++length) {
        if (isSeparator(PictureName[length])) lastComponent = static_cast<uint16_t>(length + 1);
    }
    uint16_t end = lastComponent;
    while (end < length && PictureName[end] != '.') ++end;
    for (uint16_t i = 0; i < end; ++i) name[i] = PictureName[i];
    name[end] = '.';
    for (uint8_t i = 0; i < 3; ++i) name[end + 1 + i] = extension[i];
    name[end + 4] = 0;
}

bool writePixelRows(FileHandle handle) {
    uint8_t* const row = PictureBuffer;
    for (uint16_t r = ScreenHeight; r-- > 0;) {
        readScreenRow(r, row);
        if (!writeFile(handle, row, RowBufferBytes)) return false;
    }
    return true;
}

void saveSnapshot() {
    fillHead();
    speakerOn();
    buildSnapshotName(SnapshotName, "bmp");
    // The temporary name must never be the picture itself.
    buildSnapshotName(TemporaryName, "$$$");
    if (mayBeSameFile(TemporaryName, PictureName)) buildSnapshotName(TemporaryName, "$$_");
    bool stored = false;
    FileHandle handle;
    if (createFile(TemporaryName, handle)) {
        stored = writeFile(handle, SnapshotHead, BmpPixelOffset) && writePixelRows(handle);
        stored = closeFile(handle) && stored;
        stored = stored && replaceFile(TemporaryName, SnapshotName);
        if (!stored) removeFile(TemporaryName);
    }
    speakerOff();
    if (!stored) snapshotFailed();
}
