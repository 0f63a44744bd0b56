#include "snapshot/bmp.h"

#include "platform/platform.h"

constexpr BmpField BmpHeader[] = {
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
static_assert(BmpColourTableBytes == 4 * PaletteEntries, "four bytes per colour");
static_assert(BmpPixelOffset + static_cast<uint32_t>(ScreenBytes) == BmpFileBytes, "file size");
static_assert(ScreenWidth % 4 == 0, "rows need no filling bytes");

namespace {

constexpr bool headerIsComplete() {
    uint16_t bytes = 0;
    for (const BmpField& field : BmpHeader) bytes = static_cast<uint16_t>(bytes + field.size);
    return bytes == BmpHeaderBytes;
}
static_assert(headerIsComplete(), "the fields make up the 54 header bytes");

}  // namespace

bool encodeBmp(const SnapshotImage& image, ByteSink sink) {
    if (image.workBytes < BmpPixelOffset) return false;
    uint8_t* const head = image.work;
    uint16_t at = 0;
    for (const BmpField& field : BmpHeader) {
        for (uint8_t i = 0; i < field.size; ++i) head[at++] = static_cast<uint8_t>(field.value >> (8 * i));
    }
    for (const Rgb& colour : image.colours->entry) {
        head[at++] = colour.blue;
        head[at++] = colour.green;
        head[at++] = colour.red;
        head[at++] = 0;
    }
    if (!sink.write(sink.context, head, BmpPixelOffset)) return false;

    uint8_t* const row = image.work;
    for (uint16_t r = ScreenHeight; r-- > 0;) {
        image.rows.read(image.rows.context, r, row);
        if (!sink.write(sink.context, row, ScreenWidth)) return false;
    }
    return true;
}

const SnapshotFormat BmpFormat = {"bmp", BmpPixelOffset, encodeBmp};
