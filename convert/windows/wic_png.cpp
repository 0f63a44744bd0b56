// PNG through Windows' own imaging component (WIC, windowscodecs), behind
// the same interface as the desktop's libpng encoder (convert/png_encoder.h):
// the 320 x 200 screen as an 8-bit indexed PNG whose palette holds each
// colour the picture uses once, and RGB pictures (thumbnails). The file is
// encoded into memory, then handed to the sink.
#include <windows.h>
#include <wincodec.h>

#include <cstring>
#include <vector>

#include "convert/png_encoder.h"
#include "platform/platform.h"

namespace {

constexpr WICColor Opaque = 0xFF000000u;

// Releases a COM interface at the end of its scope.
template <typename Interface>
struct Held {
    Interface* p = nullptr;
    ~Held() {
        if (p != nullptr) p->Release();
    }
    Interface** out() { return &p; }
    Interface* operator->() const { return p; }
};

// The encoder for a PNG of `width` x `height` in `format` (with `palette`
// when indexed), its rows written by `row` one at a time, and the file's
// bytes given to `sink`.
struct Encoding {
    uint32_t width;
    uint32_t height;
    const WICPixelFormatGUID* format;
    const WICColor* palette;
    UINT paletteSize;
    UINT rowBytes;
    void (*row)(void* context, uint32_t row, uint8_t* destination);
    void* context;
    const PixelAspect* aspect = nullptr;  // stated in a pHYs chunk, none when nullptr
};

bool comReady() {
    static const HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return SUCCEEDED(started) || started == RPC_E_CHANGED_MODE;
}

bool giveAll(const uint8_t* bytes, uint64_t left, const ByteSink& sink) {
    bool written = true;
    while (written && left > 0) {
        const uint16_t piece = left > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(left);
        written = sink.write(sink.context, bytes, piece);
        bytes += piece;
        left -= piece;
    }
    return written;
}

// The chunks of a PNG file: an 8-byte signature, then per chunk its length
// (4 bytes, big-endian), its type (4), its data and its CRC (4).
constexpr uint32_t SignatureBytes = 8;
constexpr uint32_t ChunkFrame = 12;  // length, type and CRC
constexpr uint8_t PhysType[] = {'p', 'H', 'Y', 's'};
constexpr uint8_t PhysDataBytes = 9;  // across, down, unit
constexpr uint8_t UnitUnstated = 0;

uint32_t bigEndian(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The CRC of PNG chunks (ISO 3309: polynomial 0xEDB88320, reflected).
uint32_t chunkCrc(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// The PNG file `bytes` with `aspect` stated in a pHYs chunk right after the
// header chunk (IHDR), in place of any the encoder wrote; empty when the
// file's chunks do not add up.
std::vector<uint8_t> withAspect(const uint8_t* bytes, uint64_t count, const PixelAspect& aspect) {
    std::vector<uint8_t> out(bytes, bytes + (count < SignatureBytes ? count : SignatureBytes));
    for (uint64_t at = SignatureBytes; at < count;) {
        if (count - at < ChunkFrame) return {};
        const uint32_t length = bigEndian(bytes + at);
        if (count - at - ChunkFrame < length) return {};
        const uint8_t* type = bytes + at + 4;
        if (std::memcmp(type, PhysType, sizeof PhysType) != 0) out.insert(out.end(), bytes + at, bytes + at + ChunkFrame + length);
        const bool header = at == SignatureBytes;
        at += ChunkFrame + length;
        if (!header) continue;
        putBigEndian(out, PhysDataBytes);
        const size_t from = out.size();
        out.insert(out.end(), PhysType, PhysType + sizeof PhysType);
        putBigEndian(out, aspect.across);
        putBigEndian(out, aspect.down);
        out.push_back(UnitUnstated);
        putBigEndian(out, chunkCrc(out.data() + from, out.size() - from));
    }
    return out;
}

bool giveBytes(IStream* stream, const PixelAspect* aspect, const ByteSink& sink) {
    HGLOBAL memory = nullptr;
    if (FAILED(GetHGlobalFromStream(stream, &memory))) return false;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
    if (bytes == nullptr) return false;
    bool written = false;
    if (aspect == nullptr) {
        written = giveAll(bytes, stat.cbSize.QuadPart, sink);
    } else {
        const std::vector<uint8_t> stated = withAspect(bytes, stat.cbSize.QuadPart, *aspect);
        written = !stated.empty() && giveAll(stated.data(), stated.size(), sink);
    }
    GlobalUnlock(memory);
    return written;
}

bool encode(const Encoding& e, const ByteSink& sink) {
    if (!comReady()) return false;
    Held<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out())))) {
        return false;
    }
    Held<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()))) return false;
    Held<IWICBitmapEncoder> encoder;
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) ||
        FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache))) {
        return false;
    }
    Held<IWICBitmapFrameEncode> frame;
    Held<IPropertyBag2> options;
    if (FAILED(encoder->CreateNewFrame(frame.out(), options.out())) || FAILED(frame->Initialize(options.p)) ||
        FAILED(frame->SetSize(e.width, e.height))) {
        return false;
    }
    // The encoder may answer with another format: only the one asked for is
    // written.
    WICPixelFormatGUID format = *e.format;
    if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, *e.format)) return false;
    if (e.palette != nullptr) {
        Held<IWICPalette> palette;
        if (FAILED(factory->CreatePalette(palette.out())) ||
            FAILED(palette->InitializeCustom(const_cast<WICColor*>(e.palette), e.paletteSize)) ||
            FAILED(frame->SetPalette(palette.p))) {
            return false;
        }
    }
    std::vector<uint8_t> row(e.rowBytes);
    for (uint32_t r = 0; r < e.height; ++r) {
        e.row(e.context, r, row.data());
        if (FAILED(frame->WritePixels(1, e.rowBytes, e.rowBytes, row.data()))) return false;
    }
    if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) return false;
    return giveBytes(stream.p, e.aspect, sink);
}

// The indexed screen: each row's colour indices turned into palette entries,
// each pixel `scale` times across and each row `scale` times down.
struct IndexedRows {
    const RowSource* rows;
    uint8_t entry[PaletteEntries];  // the palette entry of each colour index
    uint8_t scale;
};

void readIndexedRow(void* context, uint32_t row, uint8_t* destination) {
    const IndexedRows& indexed = *static_cast<const IndexedRows*>(context);
    // The rows of one screen row follow each other in the same buffer.
    if (row % indexed.scale != 0) return;
    indexed.rows->read(indexed.rows->context, static_cast<uint16_t>(row / indexed.scale), destination);
    for (uint8_t* p = destination; p != destination + ScreenWidth; ++p) *p = indexed.entry[*p];
    // Widened in place from the right end.
    for (uint32_t x = ScreenWidth; indexed.scale > 1 && x-- > 0;) {
        for (uint8_t k = 0; k < indexed.scale; ++k) destination[x * indexed.scale + k] = destination[x];
    }
}

WICColor wicColour(const Rgb& c) { return Opaque | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

// RGB rows as WIC's 24-bit format takes them: blue, green, red.
struct BgrRows {
    RgbRows rows;
    uint32_t width;
};

void readBgrRow(void* context, uint32_t row, uint8_t* destination) {
    const BgrRows& bgr = *static_cast<const BgrRows*>(context);
    bgr.rows.read(bgr.rows.context, row, destination);
    for (uint8_t* p = destination; p != destination + 3 * bgr.width; p += 3) {
        const uint8_t red = p[0];
        p[0] = p[2];
        p[2] = red;
    }
}

}  // namespace

bool encodePng(const SnapshotImage& image, ByteSink sink) {
    const auto* options = static_cast<const PngOptions*>(image.options);
    const uint8_t scale = options != nullptr ? options->scale : 1;
    if (scale < 1 || scale > MaxPngScale || image.workBytes < ScreenWidth) return false;
    bool used[PaletteEntries] = {};
    for (uint16_t r = 0; r < ScreenHeight; ++r) {
        image.rows.read(image.rows.context, r, image.work);
        for (const uint8_t* p = image.work; p != image.work + ScreenWidth; ++p) used[*p] = true;
    }
    IndexedRows indexed{&image.rows, {}, scale};
    WICColor palette[PaletteEntries];
    UINT colours = 0;
    for (uint16_t index = 0; index < PaletteEntries; ++index) {
        if (!used[index]) continue;
        const WICColor colour = wicColour(image.colours->entry[index]);
        UINT entry = 0;
        while (entry < colours && palette[entry] != colour) ++entry;
        if (entry == colours) palette[colours++] = colour;
        indexed.entry[index] = static_cast<uint8_t>(entry);
    }
    const uint32_t width = uint32_t{ScreenWidth} * scale;
    const Encoding e{width, uint32_t{ScreenHeight} * scale, &GUID_WICPixelFormat8bppIndexed, palette, colours, width,
                     readIndexedRow, &indexed, options != nullptr ? options->aspect : nullptr};
    return encode(e, sink);
}

const SnapshotFormat PngFormat = {"png", ScreenWidth * MaxPngScale, encodePng};

bool encodeRgbPng(uint32_t width, uint32_t height, RgbRows rows, ByteSink sink) {
    BgrRows bgr{rows, width};
    const Encoding e{width, height, &GUID_WICPixelFormat24bppBGR, nullptr, 0, 3 * width, readBgrRow, &bgr};
    return encode(e, sink);
}
