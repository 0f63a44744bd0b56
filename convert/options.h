// The converter's command line, the same on every system it runs on:
//
//   quillet-convert [-m] [-s SIZE] [PALETTE] [SHAPE] PICTURE OUTPUT
//   quillet-convert [-m] [-s SIZE] [PALETTE] [SHAPE] [--bmp] [-r] [-v] -d FOLDER PICTURE...
//
// PALETTE is --palette NAME|FILE or --user-palette, SHAPE --aspect pal|ntsc
// and --scale N.
//
// Read with getopt_long; the system's part (writing standard output, which
// names stand for it) is handed in.
#pragma once

#include "convert/convert.h"

constexpr int Converted = 0;
constexpr int Failed = 1;
constexpr int UsageError = 2;

// What a program tells the grammar: its own lines of the --help text (the
// line of OUTPUT as standard output, the end of the exit status line), how
// it writes standard output (an exit status back), and which OUTPUT names
// are standard output.
struct OptionsConsole {
    const char* standardOutputUsage;
    const char* exitStatusUsage;
    int (*writeOut)(const char* text);
    bool (*isStandardOutput)(const char* name);
};

// A command line that asks for conversions.
struct Options {
    // One conversion, or the base of every -d job (picture and output null);
    // an OUTPUT that is standard output is headless::StandardOutput.
    Conversion base;
    const char* folder;     // -d FOLDER, null for one conversion
    bool recursive;         // -r
    bool verbose;           // -v: each file skipped named
    const char* extension;  // the -d outputs' extension, "png" or "bmp"
    int firstPicture;       // argv index of the first PICTURE
};

// Reads argv. Returns -1 when `options` holds conversions to do, otherwise
// the exit status of a run that ends here (--help, --version, a usage line
// already written to standard error).
int readOptions(int argc, char** argv, const OptionsConsole& console, Options& options);

// "quillet-convert: PROBLEM", the --help hint, status 2.
int usageError(const std::string& problem);
