#include "convert/options.h"

#include <getopt.h>

#include <cstring>
#include <string>

#include "convert/headless.h"
#include "convert/palette_option.h"
#include "convert/png_encoder.h"
#include "convert/plan.h"  // isDiskImageName
#include "convert/report.h"
#include "thumbnail/thumbnail.h"

#ifndef QUILLET_VERSION
#error "QUILLET_VERSION names the release (the build passes the project version)"
#endif

int usageError(const std::string& problem) {
    writeError("quillet-convert: " + visible(problem) + "\nTry 'quillet-convert --help'.\n");
    return UsageError;
}

namespace {

// The --help text around the lines each program gives.
const char UsageHead[] =
    "Usage: quillet-convert [-m] [-s SIZE] PICTURE OUTPUT\n"
    "       quillet-convert [-m] [-s SIZE] [--bmp] [-r] [-v] -d FOLDER PICTURE...\n"
    "Converts Commodore 64 multicolour FLI pictures ($3C00, $3B00, $3FF0) without a display.\n"
    "\n"
    "  OUTPUT ending in .bmp   the viewer's F10 snapshot (8-bit BMP), byte for byte\n"
    "  OUTPUT ending in .png   a 320 x 200 indexed PNG (.bmp and .png in any case)\n";
const char UsageBody[] =
    "  -m                      two-frame pictures in mixed colours\n"
    "  -s SIZE                 an RGB PNG thumbnail that fits in SIZE x SIZE (2 to 16384),\n"
    "                          two-frame pictures in mixed colours; OUTPUT .png or -\n"
    "  -d FOLDER               every PICTURE into FOLDER (created if missing), named after\n"
    "                          its last path component with its last extension replaced\n"
    "                          by .png (or .bmp with --bmp): Mr.Bean.fli gives Mr.Bean.png\n"
    "  -r                      with -d: folders among the PICTUREs are walked and their trees\n"
    "                          mirrored under FOLDER (a folder made for its first output);\n"
    "                          files that are no pictures are skipped and counted apart\n"
    "  -v                      with -d: a line for each file skipped\n"
    "  PICTURE ending in .d64  with -d: a disk image, every file on it a PICTURE, its outputs\n"
    "                          in FOLDER/IMAGE (its name without .d64); -r enters those found\n"
    "  --bmp                   with -d or OUTPUT -: BMP snapshots instead of PNG\n"
    "  --palette NAME|FILE     the colours of every output: quillet (the viewer's own, the\n"
    "                          default), pepto, colodore, or a VICE palette file (.vpl)\n"
    "  --user-palette          the palette the user's setting file names (quillet/palette in\n"
    "                          the configuration folder); without one the viewer's own\n"
    "  --aspect pal|ntsc       a PNG states the C64's pixel shape (PAL: 0.9365 as wide as\n"
    "                          tall, NTSC: 0.75); thumbnails ignore it\n"
    "  --scale N               a PNG of N x N pixels per screen pixel (1 to 8); thumbnails\n"
    "                          ignore it\n"
    "  --help, --version       this text, the version\n"
    "\n"
    "Exit status: 0 everything converted, 1 something failed or no picture converted,\n"
    "2 a wrong command line";

// An OUTPUT whose name picks no format: status 2 and the one line that
// names the choices.
int outputRefused(const std::string& problem) {
    reportLine(problem);
    return UsageError;
}

bool endsWith(const char* name, const char* extension) {
    const size_t length = std::strlen(name);
    const size_t tail = std::strlen(extension);
    if (length < tail) return false;
    const char* end = name + length - tail;
    for (size_t i = 0; i < tail; ++i) {
        const char c = end[i] >= 'A' && end[i] <= 'Z' ? static_cast<char>(end[i] - 'A' + 'a') : end[i];
        if (c != extension[i]) return false;
    }
    return true;
}

// The colours of a palette file given with --palette or in the setting.
PaletteColours PaletteFromFile;

// A palette that is no palette: status 2 and the one line that tells why.
int paletteRefused(const std::string& problem) {
    reportLine(problem);
    return UsageError;
}

bool parseScale(const char* text, uint8_t& scale) {
    if (text[0] < '1' || text[0] > '0' + MaxPngScale || text[1] != 0) return false;
    scale = static_cast<uint8_t>(text[0] - '0');
    return true;
}

bool parseSide(const char* text, uint32_t& side) {
    uint32_t value = 0;
    if (*text == 0) return false;
    for (const char* c = text; *c != 0; ++c) {
        if (*c < '0' || *c > '9' || value > MaxThumbnailSide) return false;
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    if (value < MinThumbnailSide || value > MaxThumbnailSide) return false;
    side = value;
    return true;
}

}  // namespace

int readOptions(int argc, char** argv, const OptionsConsole& console, Options& options) {
    enum { Help = 0x100, Version, Bmp, Palette, UserPalette, Aspect, Scale };
    static const option longOptions[] = {
        {"help", no_argument, nullptr, Help},
        {"version", no_argument, nullptr, Version},
        {"bmp", no_argument, nullptr, Bmp},
        {"verbose", no_argument, nullptr, 'v'},
        {"palette", required_argument, nullptr, Palette},
        {"user-palette", no_argument, nullptr, UserPalette},
        {"aspect", required_argument, nullptr, Aspect},
        {"scale", required_argument, nullptr, Scale},
        {nullptr, 0, nullptr, 0},
    };
    const char* palette = nullptr;
    bool userSetting = false;
    const PixelAspect* aspect = nullptr;
    uint8_t scale = 1;
    bool shaped = false;  // --aspect or --scale given
    bool mixed = false;
    bool bmp = false;
    bool thumbnail = false;
    bool recursive = false;
    bool verbose = false;
    uint32_t side = 0;
    const char* folder = nullptr;
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, ":ms:d:rv", longOptions, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'm': mixed = true; break;
            case 's':
                if (!parseSide(optarg, side)) {
                    return usageError(std::string("-s takes a size from ") + std::to_string(MinThumbnailSide) +
                                      " to " + std::to_string(MaxThumbnailSide) + ", not '" + optarg + "'");
                }
                thumbnail = true;
                break;
            case 'd': folder = optarg; break;
            case 'r': recursive = true; break;
            case 'v': verbose = true; break;
            case Bmp: bmp = true; break;
            case Palette: palette = optarg; break;
            case UserPalette: userSetting = true; break;
            case Aspect:
                if (std::strcmp(optarg, "pal") == 0) aspect = &PalAspect;
                else if (std::strcmp(optarg, "ntsc") == 0) aspect = &NtscAspect;
                else return usageError(std::string("--aspect takes pal or ntsc, not '") + optarg + "'");
                shaped = true;
                break;
            case Scale:
                if (!parseScale(optarg, scale)) {
                    return usageError(std::string("--scale takes a whole number from 1 to ") +
                                      std::to_string(MaxPngScale) + ", not '" + optarg + "'");
                }
                shaped = true;
                break;
            case Help:
                return console.writeOut((std::string(UsageHead) + console.standardOutputUsage + UsageBody +
                                         console.exitStatusUsage)
                                            .c_str());
            case Version: return console.writeOut("quillet-convert " QUILLET_VERSION "\n");
            case ':': return usageError(std::string("option ") + argv[optind - 1] + " needs a value");
            default:
                return usageError(std::string("unknown option ") +
                                  (optopt != 0 && optopt < 0x100 ? std::string("-") + static_cast<char>(optopt)
                                                                 : std::string(argv[optind - 1])));
        }
    }
    const int named = argc - optind;
    if (bmp && thumbnail) return usageError("--bmp and -s exclude each other: thumbnails are PNG");
    if (folder == nullptr && named != 2) return usageError("give one PICTURE and one OUTPUT, or -d FOLDER");
    if (folder != nullptr && named < 1) return usageError("-d FOLDER needs at least one PICTURE");
    if (folder != nullptr && *folder == 0) return usageError("-d needs a folder name");
    if (recursive && folder == nullptr) return usageError("-r goes with -d FOLDER");
    if (verbose && folder == nullptr) return usageError("-v goes with -d FOLDER");
    if (palette != nullptr && userSetting) return usageError("--palette and --user-palette exclude each other");

    Conversion base{nullptr, nullptr, mixed, OutputKind::Png, side};
    if (thumbnail) base.kind = OutputKind::Thumbnail;
    if (folder == nullptr) {
        const char* output = argv[optind + 1];
        if (*output == 0) return usageError("OUTPUT needs a name");
        if (console.isStandardOutput(output)) {
            output = headless::StandardOutput;
            if (bmp) base.kind = OutputKind::Bmp;
        } else if (bmp) {
            return usageError("--bmp goes with -d FOLDER or OUTPUT -");
        } else if (thumbnail && !endsWith(output, ".png")) {
            return outputRefused(std::string("-s writes PNG thumbnails: OUTPUT must end in .png, or be - (not '") +
                                 output + "')");
        } else if (endsWith(output, ".bmp")) {
            base.kind = OutputKind::Bmp;
        } else if (!endsWith(output, ".png")) {
            return outputRefused(std::string("OUTPUT must end in .png or .bmp, or be - for standard output (not '") +
                                 output + "')");
        }
        if (isDiskImageName(argv[optind])) {
            return usageError(std::string("PICTURE '") + argv[optind] +
                              "' is a disk image: it stands for every picture on it, so use -d FOLDER");
        }
        base.picture = argv[optind];
        base.output = output;
    } else if (bmp) {
        base.kind = OutputKind::Bmp;
    }
    if (shaped && base.kind == OutputKind::Bmp) {
        return usageError("--aspect and --scale shape PNG files, not BMP snapshots");
    }
    base.scale = scale;
    base.aspect = aspect;
    // Read last, once the command line is right: a palette that is none
    // ends the run before anything is written.
    std::string problem;
    if (palette != nullptr && !findPalette(palette, PaletteFromFile, base.palette, problem)) {
        return paletteRefused(problem);
    }
    if (userSetting && !userPalette(PaletteFromFile, base.palette, problem)) return paletteRefused(problem);
    options = Options{base, folder, recursive, verbose, bmp ? "bmp" : "png", optind};
    return -1;
}
