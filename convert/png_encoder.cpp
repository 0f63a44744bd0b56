#include "convert/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/platform.h"

namespace {

// How zlib works, chosen by measurement (convert/README.md): a fast level,
// and a 4 KiB window with a small hash table. A picture's repeats lie within
// a few rows, so the small window costs a few bytes at most, and it saves
// touching some 200 KiB of fresh memory, which costs a short-lived process
// more than the compression itself.
constexpr int CompressionLevel = 3;
constexpr int WindowBits = 12;
constexpr int MemoryLevel = 4;
// IDAT data is handed to the sink in pieces of this size.
constexpr size_t CompressionBuffer = 65536;

// Where libpng's bytes go: the sink, in pieces it can take. A failed write
// ends the encoding through libpng's error path.
void writeBytes(png_structp png, png_bytep data, size_t length) {
    const ByteSink& sink = *static_cast<const ByteSink*>(png_get_io_ptr(png));
    while (length > 0) {
        const uint16_t piece = length > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(length);
        if (!sink.write(sink.context, data, piece)) png_error(png, "write failed");
        data += piece;
        length -= piece;
    }
}

void flushBytes(png_structp) {}

// libpng's errors end the encoding (back to the setjmp in writePng); its
// warnings are of no use to anyone running the converter.
[[noreturn]] void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// What one PNG file is: its header fields, its palette if indexed, and where
// its rows come from.
struct PngPicture {
    uint32_t width;
    uint32_t height;
    int colourType;  // PNG_COLOR_TYPE_PALETTE or PNG_COLOR_TYPE_RGB
    const png_color* palette;
    int paletteSize;
    int filters;  // PNG_FILTER_* set libpng may choose from per row
    void (*row)(void* context, uint32_t row, uint8_t* destination);
    void* context;
    uint8_t* rowBuffer;  // room for one row
    const PixelAspect* aspect = nullptr;  // the pHYs chunk's pixel shape, none when nullptr
};

bool writePng(const PngPicture& picture, const ByteSink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Nothing between here and libpng's calls holds anything to destroy, so
    // the long jump of an error skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, const_cast<ByteSink*>(&sink), writeBytes, flushBytes);
    png_set_IHDR(png, info, picture.width, picture.height, 8, picture.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.palette != nullptr) png_set_PLTE(png, info, picture.palette, picture.paletteSize);
    if (picture.aspect != nullptr) {
        png_set_pHYs(png, info, picture.aspect->across, picture.aspect->down, PNG_RESOLUTION_UNKNOWN);
    }
    png_set_compression_level(png, CompressionLevel);
    png_set_compression_window_bits(png, WindowBits);
    png_set_compression_mem_level(png, MemoryLevel);
    png_set_compression_buffer_size(png, CompressionBuffer);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, picture.filters);
    // Every index is below the palette's size by construction.
    png_set_check_for_invalid_index(png, 0);
    png_write_info(png, info);
    for (uint32_t r = 0; r < picture.height; ++r) {
        picture.row(picture.context, r, picture.rowBuffer);
        png_write_row(png, picture.rowBuffer);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The indexed screen: each row's colour indices turned into palette entries,
// each pixel `scale` times across and each row `scale` times down.
struct IndexedRows {
    const RowSource* rows;
    uint8_t entry[PaletteEntries];  // the palette entry of each colour index
    bool same;                      // every index is its own entry
    uint8_t scale;
};

static_assert(ScreenWidth % 8 == 0, "rows go eight pixels at a time");

void readIndexedRow(void* context, uint32_t row, uint8_t* destination) {
    const IndexedRows& indexed = *static_cast<const IndexedRows*>(context);
    // The rows of one screen row follow each other, and libpng leaves the
    // row it is given as it was.
    if (row % indexed.scale != 0) return;
    indexed.rows->read(indexed.rows->context, static_cast<uint16_t>(row / indexed.scale), destination);
    if (!indexed.same) {
        const uint8_t* const entry = indexed.entry;
        for (uint8_t* p = destination; p != destination + ScreenWidth; p += 8) {
            const uint8_t a = entry[p[0]], b = entry[p[1]], c = entry[p[2]], d = entry[p[3]];
            const uint8_t e = entry[p[4]], f = entry[p[5]], g = entry[p[6]], h = entry[p[7]];
            p[0] = a, p[1] = b, p[2] = c, p[3] = d, p[4] = e, p[5] = f, p[6] = g, p[7] = h;
        }
    }
    // Widened in place from the right end, so that no pixel is overwritten
    // before it is copied.
    const uint8_t scale = indexed.scale;
    for (uint32_t x = ScreenWidth; scale > 1 && x-- > 0;) {
        const uint8_t value = destination[x];
        for (uint8_t k = 0; k < scale; ++k) destination[x * scale + k] = value;
    }
}

// Marks the colour index of every pixel of `row` in `used`.
void markUsed(const uint8_t* row, bool (&used)[PaletteEntries]) {
    for (const uint8_t* p = row; p != row + ScreenWidth; p += 8) {
        used[p[0]] = true, used[p[1]] = true, used[p[2]] = true, used[p[3]] = true;
        used[p[4]] = true, used[p[5]] = true, used[p[6]] = true, used[p[7]] = true;
    }
}

bool sameColour(const Rgb& a, const png_color& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

bool encodePng(const SnapshotImage& image, ByteSink sink) {
    const auto* options = static_cast<const PngOptions*>(image.options);
    const uint8_t scale = options != nullptr ? options->scale : 1;
    if (scale < 1 || scale > MaxPngScale || image.workBytes < ScreenWidth * scale) return false;
    bool used[PaletteEntries] = {};
    for (uint16_t r = 0; r < ScreenHeight; ++r) {
        image.rows.read(image.rows.context, r, image.work);
        markUsed(image.work, used);
    }
    IndexedRows indexed{&image.rows, {}, true, scale};
    png_color palette[PaletteEntries];
    int colours = 0;
    for (uint16_t index = 0; index < PaletteEntries; ++index) {
        if (!used[index]) continue;
        const Rgb& colour = image.colours->entry[index];
        int entry = 0;
        while (entry < colours && !sameColour(colour, palette[entry])) ++entry;
        if (entry == colours) palette[colours++] = png_color{colour.red, colour.green, colour.blue};
        indexed.entry[index] = static_cast<uint8_t>(entry);
        indexed.same = indexed.same && entry == index;
    }
    // Indexed rows compress best unfiltered.
    const PngPicture picture{uint32_t{ScreenWidth} * scale,
                             uint32_t{ScreenHeight} * scale,
                             PNG_COLOR_TYPE_PALETTE,
                             palette,
                             colours,
                             PNG_FILTER_NONE,
                             readIndexedRow,
                             &indexed,
                             image.work,
                             options != nullptr ? options->aspect : nullptr};
    return writePng(picture, sink);
}

}  // namespace

const SnapshotFormat PngFormat = {"png", ScreenWidth * MaxPngScale, encodePng};

bool encodeRgbPng(uint32_t width, uint32_t height, RgbRows rows, ByteSink sink) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // Unfiltered rows came out smaller than adaptive filtering on thumbnails
    // of dithered pictures, and cost a third of the time.
    const PngPicture picture{width, height, PNG_COLOR_TYPE_RGB, nullptr, 0, PNG_FILTER_NONE,
                             rows.read, rows.context, row.data()};
    return writePng(picture, sink);
}
