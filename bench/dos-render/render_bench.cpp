// DOS render benchmark: times renderPicture in each of its three ways on
// VGA mode 13h with the BIOS tick counter and prints milliseconds per picture.
// The picture buffer holds noise, so every bit pair and colour occurs. Then
// times loadPicture of the two-frame pictures that bench/dos puts beside it,
// as they are and packed in each packer's style, so unpacking is timed
// with the read and the clear of the buffer it follows.
#include "decode/layout.h"
#include "decode/picture.h"
#include "decode/render.h"
#include "machine.h"
#include "palette/palette.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t TextMode = 0x03;
constexpr uint32_t MinimumTicks = 91;  // about 5 s per mode: the tick's 55 ms is then below 1.2 %
constexpr uint32_t LoadTicks = 37;     // about 2 s per picture loaded: the tick below 3 %

uint8_t PictureBuffer[PictureBufferSize];
ColourTable Colours;
RegisterTriples Registers;

const Layout& fillNoise(uint8_t low, uint8_t high) {
    uint32_t state = 1;
    for (uint16_t i = 0; i < PictureBufferSize; ++i) {
        state = state * 1103515245u + 12345u;
        PictureBuffer[i] = static_cast<uint8_t>(state >> 24);
    }
    PictureBuffer[0] = low;
    PictureBuffer[1] = high;
    return *findLayout(PictureBuffer);
}

// Microseconds per picture, rendered again and again for at least MinimumTicks.
uint32_t timeRender(const Layout& layout, RenderMode mode) {
    setColours(0, Registers.value, makePalette(mode == RenderMode::Mixed, Colours, Registers));
    const uint32_t edge = machine::biosTicks();
    uint32_t start;
    while ((start = machine::biosTicks()) == edge) {
    }
    uint32_t pictures = 0;
    uint32_t ticks;
    do {
        renderPicture(PictureBuffer, layout, mode);
        ++pictures;
        ticks = machine::biosTicks() - start;
    } while (ticks < MinimumTicks);
    return ticks * machine::MicrosecondsPerTick / pictures;
}

// Microseconds per load of `name`, loaded again and again for at least
// LoadTicks; 0 when it does not load.
uint32_t timeLoad(const char* name) {
    if (loadPicture(name, PictureBuffer) != LoadResult::Loaded) return 0;
    const uint32_t edge = machine::biosTicks();
    uint32_t start;
    while ((start = machine::biosTicks()) == edge) {
    }
    uint32_t loads = 0;
    uint32_t ticks;
    do {
        loadPicture(name, PictureBuffer);
        ++loads;
        ticks = machine::biosTicks() - start;
    } while (ticks < LoadTicks);
    return ticks * machine::MicrosecondsPerTick / loads;
}

// The pictures bench/dos writes: a two-frame picture, then it packed in each style.
constexpr const char* LoadNames[] = {"INTERLAC.FP", "PACK80.FP", "PACK01.FP"};
constexpr const char* LoadLabels[] = {"; load ms: two-frame ", ", packed 80h ", ", packed 01h "};
static_assert(sizeof(LoadNames) == sizeof(LoadLabels), "a label for each picture");

// Appends `microseconds` as milliseconds with one decimal.
char* appendMilliseconds(char* out, uint32_t microseconds) {
    const uint32_t tenths = (microseconds + 50) / 100;
    char digits[10];
    uint8_t count = 0;
    uint32_t whole = tenths / 10;
    do {
        digits[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (count > 0) *out++ = digits[--count];
    *out++ = '.';
    *out++ = static_cast<char>('0' + tenths % 10);
    return out;
}

char* append(char* out, const char* text) {
    while (*text != 0) *out++ = *text++;
    return out;
}

char Report[192];

}  // namespace

extern "C" [[noreturn]] void dosMain() {
    setVideoMode(GraphicsMode);
    const uint32_t single = timeRender(fillNoise(0x00, 0x3C), RenderMode::Single);
    const Layout& twoFrames = fillNoise(0xF0, 0x3F);
    const uint32_t sideBySide = timeRender(twoFrames, RenderMode::SideBySide);
    const uint32_t mixed = timeRender(twoFrames, RenderMode::Mixed);
    setVideoMode(TextMode);
    uint32_t loads[sizeof(LoadNames) / sizeof(LoadNames[0])];
    for (uint8_t i = 0; i < sizeof(LoadNames) / sizeof(LoadNames[0]); ++i) loads[i] = timeLoad(LoadNames[i]);

    char* out = append(Report, "dos render ms at 386DX-33: single ");
    out = appendMilliseconds(out, single);
    out = append(out, ", side-by-side ");
    out = appendMilliseconds(out, sideBySide);
    out = append(out, ", mixed ");
    out = appendMilliseconds(out, mixed);
    for (uint8_t i = 0; i < sizeof(LoadNames) / sizeof(LoadNames[0]); ++i) {
        if (loads[i] == 0) continue;
        out = append(out, LoadLabels[i]);
        out = appendMilliseconds(out, loads[i]);
    }
    out = append(out, "\r\n$");
    printText(Report);
    machine::endProgram(0);
}
