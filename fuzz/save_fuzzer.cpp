// Fuzz target: the bytes of a picture file, through the whole program and
// the snapshot's save policy. Each input runs the program twice, with and
// without -m: load, detect, palette, render, a snapshot, then a second
// snapshot with a fault chosen from the input's length (the create, one of
// the writes or the commit), then ESC. Everything the run
// produced is compared with what the file formats say.

#include <cstring>

#include "tests/kit/fuzz_machine.h"
#include "tests/kit/model.h"

namespace {

using fuzzplat::check;
using fuzzplat::Fault;
using fuzzplat::machine;

constexpr uint8_t F10Release = 0xC4;
constexpr uint8_t TextMode = 0x03;      // mode number in the low byte of the word getVideoMode reports
const char* const Picture = "PIC.FLI";
const char* const Snapshot = "PIC.bmp";

// Which fault strikes the second snapshot: none, the create, the commit, each
// of the 201 writes.
void chooseFault(size_t size) {
    const size_t choice = size % 204;
    if (choice == 0) return;
    machine.faultFrom = 2;
    if (choice == 1) {
        machine.fault = Fault::Create;
    } else if (choice == 2) {
        machine.fault = Fault::Commit;
    } else {
        machine.fault = Fault::Write;
        machine.faultWrite = static_cast<uint16_t>(choice - 3);
    }
}

// The model's picture buffer and screen for the input.
uint8_t Expected[model::BufferBytes];
uint8_t ModelScreen[200][320];

void checkSnapshot(const std::vector<uint8_t>& bmp) {
    check(bmp.size() == model::BmpBytes, "snapshot is not 65,078 bytes");
    check(std::memcmp(bmp.data(), model::BmpHead, sizeof model::BmpHead) == 0, "snapshot header bytes");
    for (uint16_t n = 0; n < 256; ++n) {
        const uint8_t* entry = bmp.data() + 54 + 4 * n;
        const bool set = n < machine.registersSet;
        const uint8_t* rgb = machine.registers + 3 * n;
        check(entry[0] == (set ? rgb[2] * 4 : 0) && entry[1] == (set ? rgb[1] * 4 : 0) &&
                  entry[2] == (set ? rgb[0] * 4 : 0) && entry[3] == 0,
              "snapshot colour table differs from the colour registers");
    }
    for (int row = 0; row < 200; ++row) {
        check(std::memcmp(bmp.data() + model::PixelOffset + (199 - row) * 320, ModelScreen[row], 320) == 0,
              "snapshot row differs from the screen model");
    }
}

void checkPalette(int layout, bool mixed, std::vector<uint8_t>& standard) {
    check(machine.setColoursCalls == 1, "colour registers not loaded exactly once");
    if (layout == 2 && mixed) {
        check(machine.registersSet == 256, "mixed palette does not load 256 registers");
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) {
                for (int c = 0; c < 3; ++c) {
                    const int a = machine.registers[17 * i * 3 + c], b = machine.registers[17 * j * 3 + c];
                    check(machine.registers[(16 * j + i) * 3 + c] == ((a + b) >> 1), "mixed entry is not the average");
                }
                if (!standard.empty() && i == j) {
                    check(std::memcmp(standard.data() + 3 * i, machine.registers + 17 * i * 3, 3) == 0,
                          "mixed entry 17 i is not C64 colour i");
                }
            }
        }
    } else {
        check(machine.registersSet == 16, "standard palette does not load 16 registers");
        standard.assign(machine.registers, machine.registers + 48);
    }
}

void runOnce(const uint8_t* data, size_t size, bool mixed, std::vector<uint8_t>& standard) {
    fuzzplat::reset();
    const std::string tail = mixed ? " -m PIC.FLI" : " PIC.FLI";
    machine.tail.assign(tail.begin(), tail.end());
    machine.tailLength = static_cast<uint16_t>(tail.size());
    machine.files[Picture].assign(data, data + size);
    machine.portScript = {F10Press, F10Release, F10Press, F10Release};
    machine.keyScript = {0};
    chooseFault(size);

    const uint8_t status = fuzzplat::runProgram();
    check(status == 1, "exit status is not 1");
    check(machine.opened.size() == 1 && machine.opened[0] == Picture, "picture not opened once by its name");
    check(machine.readCounts.size() == 1 && machine.readCounts[0] == model::BufferBytes,
          "picture not read with one read of 34,999 bytes");

    model::loadBuffer(data, size, Expected);
    const int layout = model::layoutAt(Expected);
    if (layout == 3) {
        check(machine.out == model::Banner + model::message(8), "unknown layout: console output");
        check(machine.videoModes.empty(), "unknown layout touched the display");
        check(machine.setColoursCalls == 0 && machine.speakerOns == 0, "unknown layout went on");
        check(machine.files.size() == 1, "unknown layout wrote a file");
        return;
    }
    check(machine.out == model::Banner, "shown picture: console output is not the banner alone");
    check(machine.videoModes.size() == 2 && machine.videoModes[0] == GraphicsMode && machine.videoModes[1] == TextMode,
          "video modes are not 0x13 then the kept mode");
    checkPalette(layout, mixed, standard);

    model::fillScreen(Expected, layout, mixed, ModelScreen);
    check(std::memcmp(ScreenMemory, ModelScreen, sizeof ModelScreen) == 0, "screen differs from the picture model");

    check(machine.speakerOns == 2 && machine.portCalls == 4 && machine.keyCalls == 2, "view loop did not take two snapshots");
    check(machine.files.size() == 2 && machine.files.count(Snapshot) == 1, "files left besides picture and snapshot");
    checkSnapshot(machine.files[Snapshot]);
    check(machine.snapshotFailures == (machine.fault == Fault::None ? 0u : 1u), "snapshotFailed not told exactly on the fault");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> standard;
    runOnce(data, size, false, standard);
    runOnce(data, size, true, standard);
    return 0;
}
