// Fuzz target: the bytes of a picture file, through the core's leaves in
// memory: loadPicture on a machine whose one file is the input, findLayout,
// renderPicture in one drawing mode of the layout, makePalette, and encodeBmp
// into memory, once whole and once with a write that fails. Every result is
// compared with the reference model (tests/kit/model.h).
//
// Nothing is allocated or copied per input beyond what the core itself does:
// the file is read where libFuzzer holds it, every buffer is fixed, and the
// snapshot is compared as it is written. The core is built here with
// UndefinedBehaviorSanitizer but without AddressSanitizer, which would take
// most of each run: where the loader, renderer and encoder reach in memory
// does not depend on the file's bytes, and the save fuzzer runs the same
// paths under AddressSanitizer.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode/layout.h"
#include "decode/picture.h"
#include "decode/render.h"
#include "palette/palette.h"
#include "tests/kit/machine.h"
#include "snapshot/bmp.h"
#include "tests/kit/model.h"
#include "fuzz/fuzz_check.h"

namespace {

const char* const Picture = "PIC.FLI";
constexpr FileHandle PictureHandle = 7;

// The input as the one file there is, read where it lies. Each call is
// checked against the file services' contract.
class FileMachine : public kit::Machine {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t opens = 0;
    uint32_t reads = 0;
    uint32_t closes = 0;
    bool isOpen = false;

    void start(const uint8_t* bytes, size_t count) {
        data = bytes;
        size = count;
        opens = reads = closes = 0;
        isOpen = false;
    }

    bool openRead(const char* name, FileHandle& handle) override {
        ++opens;
        check(std::strcmp(name, Picture) == 0, "a file other than the picture opened");
        check(!isOpen, "picture opened while open");
        isOpen = true;
        handle = PictureHandle;
        return true;
    }

    bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) override {
        check(isOpen && handle == PictureHandle, "read of a handle that is not open");
        check(count == model::BufferBytes, "picture not read with one read of 34,999 bytes");
        ++reads;
        const size_t n = size < count ? size : count;
        if (n != 0) std::memcpy(buffer, data, n);
        return true;
    }

    bool closeFile(FileHandle handle) override {
        check(isOpen && handle == PictureHandle, "close of a handle that is not open");
        isOpen = false;
        ++closes;
        return true;
    }
};

FileMachine files;

// The core's picture buffer; the model's buffer, screen, registers
// and snapshot headers beside it.
uint8_t Loaded[PictureBufferSize];
uint8_t Expected[model::BufferBytes];
uint8_t ModelScreen[200][320];
model::RegisterTable ModelRegisters[2];         // [mixed]
uint8_t ModelHead[2][model::PixelOffset];       // [mixed]

// The encoder's work buffer, with guard bytes past the work size the format
// asks for: they must hold their pattern after every encoding.
constexpr size_t GuardBytes = 1024;
constexpr uint8_t GuardPattern = 0x5A;
uint8_t Work[model::BmpBytes + GuardBytes];

// Where the encoder's bytes go: compared as they come with the snapshot the
// model gives (its headers and colour table, then the model screen's rows
// from the bottom up), never stored. Write number failAt (0-based, if any)
// fails; after a failure the encoder must not write again.
struct CheckingFile {
    const uint8_t* head;  // the model's first PixelOffset bytes
    size_t size;
    uint32_t writes;
    uint32_t failAt;
    bool failed;
};

constexpr uint32_t NoFailure = 0xFFFFFFFF;

CheckingFile Snapshot;

// The model's byte `at` of the snapshot file and how many follow it in the
// same header or row.
const uint8_t* modelBytes(const CheckingFile& file, size_t at, size_t& run) {
    if (at < model::PixelOffset) {
        run = model::PixelOffset - at;
        return file.head + at;
    }
    const size_t pixel = at - model::PixelOffset;
    run = 320 - pixel % 320;
    return ModelScreen[199 - pixel / 320] + pixel % 320;
}

bool writeAndCompare(void* context, const uint8_t* bytes, uint16_t count) {
    CheckingFile& file = *static_cast<CheckingFile*>(context);
    check(!file.failed, "encoder wrote on after a failed write");
    if (file.writes++ == file.failAt) {
        file.failed = true;
        return false;
    }
    check(count <= model::BmpBytes - file.size, "encoder wrote past 65,078 bytes");
    for (size_t done = 0; done < count;) {
        size_t run = 0;
        const uint8_t* want = modelBytes(file, file.size + done, run);
        if (run > count - done) run = count - done;
        if (std::memcmp(bytes + done, want, run) != 0) {
            std::fprintf(stderr, "snapshot bytes from %zu differ\n", file.size + done);
            fail("snapshot differs from the model's (headers, colour table or pixel rows)");
        }
        done += run;
    }
    file.size += count;
    return true;
}

void readScreen(void*, uint16_t row, uint8_t* destination) {
    check(row < 200, "encoder read a row below the screen");
    std::memcpy(destination, ScreenMemory + row * 320, 320);
}

bool encode(const ColourTable& colours, uint32_t failAt) {
    Snapshot.size = 0;
    Snapshot.writes = 0;
    Snapshot.failAt = failAt;
    Snapshot.failed = false;
    const SnapshotImage image{RowSource{readScreen, nullptr}, &colours, Work, BmpFormat.workBytes};
    const bool stored = encodeBmp(image, ByteSink{writeAndCompare, &Snapshot});
    for (size_t i = 0; i < GuardBytes; ++i) {
        check(Work[BmpFormat.workBytes + i] == GuardPattern, "encoder wrote past its work buffer");
    }
    return stored;
}

void checkScreen() {
    if (std::memcmp(ScreenMemory, ModelScreen, sizeof ModelScreen) == 0) return;
    for (unsigned i = 0; i < sizeof ModelScreen; ++i) {
        if (ScreenMemory[i] != ModelScreen[i / 320][i % 320]) {
            std::fprintf(stderr, "pixel %u, %u: screen %u, model %u\n", i % 320, i / 320, ScreenMemory[i],
                         ModelScreen[i / 320][i % 320]);
            break;
        }
    }
    fail("screen differs from the picture model");
}

// Draws the loaded picture in `mode` on a cleared screen, as the graphics
// mode leaves it, and checks the screen, the palette and the snapshot bytes.
void drawAndCheck(const Layout& layout, int code, RenderMode mode, size_t inputSize) {
    const bool mixed = mode == RenderMode::Mixed;
    std::memset(ScreenMemory, 0, sizeof ScreenMemory);
    renderPicture(Loaded, layout, mode);
    model::fillScreen(Expected, code, mixed, ModelScreen);
    checkScreen();

    ColourTable colours;
    RegisterTriples registers;
    const model::RegisterTable& want = ModelRegisters[mixed];
    check(makePalette(mixed, colours, registers) == want.count, "palette loads the wrong number of registers");
    check(std::memcmp(registers.value, want.value, 3 * want.count) == 0, "register values differ from the model");

    Snapshot.head = ModelHead[mixed];
    check(encode(colours, NoFailure), "snapshot encoder failed without a failed write");
    check(Snapshot.size == model::BmpBytes, "snapshot is not 65,078 bytes");

    // A write that fails, picked from the input's length: the encoder reports
    // it and stops; one it never reaches changes nothing.
    const uint32_t failAt = static_cast<uint32_t>(inputSize % 211);
    const bool stored = encode(colours, failAt);
    check(stored == !Snapshot.failed, "encoder result does not tell the failed write");
    check(stored ? Snapshot.size == model::BmpBytes : Snapshot.writes == failAt + 1,
          "encoder did not stop at the failed write");
}

// Loads the input as the picture file and checks the buffer against the model's.
void checkLoad(const uint8_t* data, size_t size) {
    files.start(data, size);
    check(loadPicture(Picture, Loaded) == LoadResult::Loaded, "the picture did not load");
    check(files.opens == 1 && files.reads == 1 && files.closes == 1, "the picture: not opened, read, closed once");
    model::loadBuffer(data, size, Expected);
    check(std::memcmp(Loaded, Expected, sizeof Expected) == 0, "picture buffer differs from the file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kit::install(files);
    for (int mixed = 0; mixed < 2; ++mixed) {
        model::fillRegisters(mixed != 0, ModelRegisters[mixed]);
        model::fillBmpHead(ModelRegisters[mixed], ModelHead[mixed]);
    }
    check(BmpFormat.workBytes <= model::BmpBytes, "the encoder asks for more work space than a snapshot");
    std::memset(Work + BmpFormat.workBytes, GuardPattern, GuardBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkLoad(data, size);

    const int code = model::layoutAt(Expected);
    const Layout* layout = findLayout(Loaded);
    if (code == 3) {
        check(layout == nullptr, "a layout found for an unknown load address");
        return 0;
    }
    check(layout != nullptr && layout->code == code, "layout differs from the load address");

    // A single frame is drawn the same whether mixed colours are asked for or not.
    const bool two = code == 2;
    const RenderMode plain = two ? RenderMode::SideBySide : RenderMode::Single;
    const RenderMode asMixed = two ? RenderMode::Mixed : RenderMode::Single;
    check(renderModeFor(*layout, false) == plain && renderModeFor(*layout, true) == asMixed,
          "drawing mode differs for the layout and colours");

    // One drawing per run: a two-frame picture is drawn side by side for an
    // even file length and mixed for an odd one.
    const RenderMode mode = size % 2 == 1 ? asMixed : plain;
    drawAndCheck(*layout, code, mode, size);
    return 0;
}
