// The video services: the video BIOS's modes, the VGA colour registers
// (DAC) and the screen in video memory at A000h, which FS holds.
#include "machine.h"
#include "platform/platform.h"

using namespace machine;

uint16_t getVideoMode() {
    uint16_t ax = function(VideoGetMode);
    asm volatile("int %1" : "+a"(ax) : "i"(VideoInterrupt) : "bx", "cc");
    return ax;
}

void setVideoMode(uint8_t mode) {
    uint16_t ax = function(VideoSetMode, mode);
    asm volatile("int %1" : "+a"(ax) : "i"(VideoInterrupt) : "bx", "cx", "dx", "si", "di", "cc", "memory");
}

void setColours(uint8_t start, const uint8_t* triples, uint16_t count) {
    outPort(DacWriteIndexPort, start);
    const uint16_t values = static_cast<uint16_t>(count * 3);
    for (uint16_t i = 0; i < values; ++i) outPort(DacDataPort, triples[i]);
}

void readScreenRow(uint16_t row, uint8_t* destination) {
    constexpr uint16_t RowBytes = 320;
    const uint32_t first = static_cast<uint32_t>(row) * RowBytes;
    for (uint16_t x = 0; x < RowBytes; ++x) {
        uint8_t value;
        asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(first + x));
        destination[x] = value;
    }
}

// The screen has no title.
void setViewTitle(const char*) {}
