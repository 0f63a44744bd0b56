#include "palette/palette_file.h"

namespace {

constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t Comment = '#';
constexpr uint8_t ColourValues = 3;  // red, green, blue
constexpr uint8_t MostValues = 4;    // and the ignored dither value
constexpr uint16_t LargestValue = 0xFF;

const char* const FaultTexts[] = {
    "",
    "longer than 64 KiB, no palette file",
    "a value that is not hexadecimal",
    "a value above FF",
    "fewer than three values (red, green, blue)",
    "more than four values",
    "fewer than 16 colours",
    "more than 16 colours",
};
static_assert(sizeof(FaultTexts) / sizeof(FaultTexts[0]) == PaletteFileFaults, "one text per fault");
static_assert(MaxPaletteFileBytes == 65536, "the text names the limit");

bool isBlank(uint8_t c) { return c == ' ' || c == '\t'; }
bool endsLine(uint8_t c) { return c == LineFeed || c == CarriageReturn; }

// The value of hexadecimal digit `c`, or -1 when it is none.
int digitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line's text, from its start up to its end or its comment.
struct Line {
    const uint8_t* at;
    const uint8_t* end;
};

// Reads the values of one colour line into `colour`: the fault, None when
// the line is a colour. `values` is set to how many the line holds (0 for a
// line to skip).
PaletteFileFault readColourLine(Line line, Rgb& colour, uint8_t& values) {
    uint8_t component[ColourValues] = {};
    values = 0;
    const uint8_t* p = line.at;
    for (;;) {
        while (p != line.end && isBlank(*p)) ++p;
        if (p == line.end) break;
        uint16_t value = 0;
        bool large = false;
        for (; p != line.end && !isBlank(*p); ++p) {
            const int digit = digitValue(*p);
            if (digit < 0) return PaletteFileFault::NotHexadecimal;
            value = static_cast<uint16_t>(value * 16 + digit);
            if (value > LargestValue) {
                large = true;
                value = LargestValue;
            }
        }
        if (large) return PaletteFileFault::AboveFF;
        if (values == MostValues) return PaletteFileFault::TooManyValues;
        if (values < ColourValues) component[values] = static_cast<uint8_t>(value);
        ++values;
    }
    if (values > 0 && values < ColourValues) return PaletteFileFault::TooFewValues;
    colour = Rgb{component[0], component[1], component[2]};
    return PaletteFileFault::None;
}

}  // namespace

PaletteFileResult readPaletteFile(const uint8_t* bytes, uint32_t length, PaletteColours& palette) {
    if (length > MaxPaletteFileBytes) return PaletteFileResult{PaletteFileFault::TooLong, 0};
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + length;
    uint32_t line = 0;
    uint8_t colours = 0;
    while (p != end || line == 0) {
        ++line;
        Line text{p, p};
        while (p != end && !endsLine(*p)) ++p;
        text.end = p;
        for (const uint8_t* c = text.at; c != text.end; ++c) {
            if (*c == Comment) {
                text.end = c;
                break;
            }
        }
        // The line break: LF, CR LF or CR.
        if (p != end) {
            const uint8_t first = *p++;
            if (first == CarriageReturn && p != end && *p == LineFeed) ++p;
        }
        Rgb colour{};
        uint8_t values = 0;
        const PaletteFileFault fault = readColourLine(text, colour, values);
        if (fault != PaletteFileFault::None) return PaletteFileResult{fault, line};
        if (values == 0) continue;
        if (colours == C64Colours) return PaletteFileResult{PaletteFileFault::TooManyColours, line};
        palette.colour[colours++] = colour;
    }
    if (colours < C64Colours) return PaletteFileResult{PaletteFileFault::TooFewColours, line};
    return PaletteFileResult{PaletteFileFault::None, 0};
}

const char* paletteFileFaultText(PaletteFileFault fault) {
    const uint8_t n = static_cast<uint8_t>(fault);
    return n < PaletteFileFaults ? FaultTexts[n] : "";
}
