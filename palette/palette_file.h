// VICE palette files (.vpl), read from the caller's bytes.
//
// A file is lines of text ending in LF, CR LF or CR. A '#' starts a comment
// that runs to the end of its line; a line that holds nothing else (blanks
// and tabs aside) is skipped. Every other line is one colour, the 16 C64
// colours in their order: red, green and blue as hexadecimal values from 0
// to FF (either case), separated by blanks or tabs, and an optional fourth
// value of the same kind (VICE's dither value), which is ignored.
#pragma once

#include <cstdint>

#include "palette/choice.h"

// The longest palette file read; a longer one is refused.
constexpr uint32_t MaxPaletteFileBytes = 65536;

enum class PaletteFileFault : uint8_t {
    None,
    TooLong,         // more than MaxPaletteFileBytes bytes
    NotHexadecimal,  // a value that is not a hexadecimal number
    AboveFF,         // a value above FF
    TooFewValues,    // a colour line with fewer than three values
    TooManyValues,   // a colour line with more than four values
    TooFewColours,   // the file ends before the 16th colour
    TooManyColours,  // a 17th colour line
};
constexpr uint8_t PaletteFileFaults = 8;

struct PaletteFileResult {
    PaletteFileFault fault;
    uint32_t line;  // the line at fault (1 is the first): the last line for TooFewColours, 0 for None and TooLong
};

// Reads the `length` bytes at `bytes` as a palette file into `palette`, which
// holds the 16 colours when the fault is None and is left partly written
// otherwise.
PaletteFileResult readPaletteFile(const uint8_t* bytes, uint32_t length, PaletteColours& palette);

// What a fault is, in a few words for the line that reports it ("" for None).
const char* paletteFileFaultText(PaletteFileFault fault);
