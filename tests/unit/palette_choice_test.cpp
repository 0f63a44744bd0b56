// The palettes beside the viewer's own: the named palettes' colours against
// their sources, the screen's colours of the viewer's own palette, the mixed
// averages, and VICE palette files read, good and bad.
#include <string>
#include <vector>

#include "palette/choice.h"
#include "palette/palette_file.h"
#include "support.h"

namespace {

using Colour = std::vector<unsigned>;

Colour colourOf(const Rgb& c) { return {c.red, c.green, c.blue}; }

// "RRGGBB RRGGBB ...": 16 colours as the palettes' sources print them.
std::vector<Colour> typed(const std::string& text) {
    std::vector<Colour> colours;
    for (size_t at = 0; at + 6 <= text.size(); at += 7) {
        const unsigned value = std::stoul(text.substr(at, 6), nullptr, 16);
        colours.push_back({value >> 16, (value >> 8) & 0xFF, value & 0xFF});
    }
    return colours;
}

// Pepto's PAL palette as VICE's pepto-pal.vpl has it, and the colodore
// calculator at its default settings.
const struct {
    const char* name;
    const char* colours;
} Sources[] = {
    {"pepto", "000000 FFFFFF 68372B 70A4B2 6F3D86 588D43 352879 B8C76F 6F4F25 433900 9A6759 444444 6C6C6C 9AD284 6C5EB5 "
              "959595"},
    {"colodore", "000000 FFFFFF 813338 75CEC8 8E3C97 56AC4D 2E2C9B EDF171 8E5029 553800 C46C71 4A4A4A 7B7B7B A9FF9F "
                 "706DEB B2B2B2"},
};

const PaletteColours& named(const char* name) {
    const NamedPalette* palette = findNamedPalette(name);
    EXPECT_NE(palette, nullptr) << name;
    EXPECT_NE(palette->colours, nullptr) << name;
    return *palette->colours;
}

TEST(NamedPalettes, HoldTheColoursOfTheirSources) {
    for (const auto& source : Sources) {
        SCOPED_TRACE(source.name);
        const std::vector<Colour> want = typed(source.colours);
        ASSERT_EQ(want.size(), 16u);
        const PaletteColours& palette = named(source.name);
        for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(colourOf(palette.colour[i]), want[i]) << "colour " << i;
    }
    const NamedPalette* own = findNamedPalette("quillet");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->colours, nullptr) << "quillet is the viewer's own palette";
    EXPECT_EQ(&NamedPalettes[0], own) << "the viewer's own palette comes first";
    for (const char* unknown : {"", "Pepto", "colodore ", "pep", "vice"}) {
        EXPECT_EQ(findNamedPalette(unknown), nullptr) << "'" << unknown << "'";
    }
}

// The 8-bit level the screen shows for a 6-bit register value.
unsigned shown(unsigned sixBits) { return (sixBits << 2) | (sixBits >> 4); }

TEST(ScreenColours, OfTheViewersOwnPaletteAreItsRegistersShownIn8Bits) {
    for (bool mixed : {false, true}) {
        SCOPED_TRACE(mixed ? "mixed" : "standard");
        ColourTable colours;
        screenColours(nullptr, mixed, colours);
        const std::vector<uint8_t> registers = model::registers(mixed);
        for (unsigned n = 0; n < PaletteEntries; ++n) {
            const bool loaded = 3 * n < registers.size();
            const Colour want = loaded ? Colour{shown(registers[3 * n]), shown(registers[3 * n + 1]),
                                                shown(registers[3 * n + 2])}
                                       : Colour{0, 0, 0};
            ASSERT_EQ(colourOf(colours.entry[n]), want) << "entry " << n;
        }
    }
}

TEST(ScreenColours, OfAChosenPaletteAreItsColoursAndTheirAverages) {
    // Entry 16 j + i: each component of colours i and j added and halved,
    // rounded down.
    const struct {
        const char* palette;
        bool mixed;
        unsigned entry;
        Colour want;
    } cases[] = {
        {"colodore", false, 2, {0x81, 0x33, 0x38}},
        {"colodore", false, 16, {0, 0, 0}},
        {"colodore", false, 255, {0, 0, 0}},
        {"colodore", true, 0x12, {192, 153, 155}},  // white and red: 255 + 129, 255 + 51, 255 + 56
        {"colodore", true, 0x21, {192, 153, 155}},
        {"colodore", true, 0x29, {107, 53, 28}},  // red and brown: 129 + 85, 51 + 56, 56 + 0, rounded down
        {"colodore", true, 0x33, {0x75, 0xCE, 0xC8}},
        {"colodore", true, 0xFF, {0xB2, 0xB2, 0xB2}},
        {"pepto", true, 0x01, {127, 127, 127}},  // black and white: 255 / 2 rounded down
        {"pepto", true, 0xE6, {80, 67, 151}},    // blue and light blue: 53 + 108, 40 + 94, 121 + 181
        {"pepto", false, 15, {0x95, 0x95, 0x95}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.palette << (c.mixed ? " mixed" : "") << ", entry " << c.entry);
        ColourTable colours;
        screenColours(&named(c.palette), c.mixed, colours);
        EXPECT_EQ(colourOf(colours.entry[c.entry]), c.want);
    }
}

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

PaletteFileResult read(const std::string& text, PaletteColours& palette) {
    const std::vector<uint8_t> file = bytes(text);
    return readPaletteFile(file.data(), static_cast<uint32_t>(file.size()), palette);
}

// Colodore as a VICE palette file would hold it: `line(i)` is colour i's line.
template <typename Line>
std::string colodoreFile(Line line) {
    const std::vector<Colour> colours = typed(Sources[1].colours);
    std::string file;
    for (unsigned i = 0; i < 16; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%02x %02X %02x", colours[i][0], colours[i][1], colours[i][2]);
        file += line(i, std::string(text));
    }
    return file;
}

TEST(PaletteFile, ReadsAViceFileWithCommentsBlankLinesAndADitherValue) {
    const std::string file =
        "#\r\n# VICE Palette file\n#\n# Syntax:\n# Red Green Blue Dither\n\n" +
        colodoreFile([](unsigned i, const std::string& values) {
            const std::string ends[] = {"\n", "\r\n", "\r"};
            return "# colour " + std::to_string(i) + "\n\t \n" + (i % 3 ? " " : "") + values +
                   (i % 2 ? " " + std::to_string(i % 10) : "") + (i % 4 == 1 ? "\t# a comment" : "") + ends[i % 3];
        }) +
        "\n# the end";
    PaletteColours palette{};
    const PaletteFileResult result = read(file, palette);
    ASSERT_EQ(result.fault, PaletteFileFault::None) << "line " << result.line;
    const PaletteColours& colodore = named("colodore");
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(colourOf(palette.colour[i]), colourOf(colodore.colour[i])) << i;
    // One-digit values, and a last line with no line break.
    const std::string shortValues = colodoreFile([](unsigned i, const std::string&) {
        return std::string(i == 15 ? "f 0 A" : "0 0 0\n");
    });
    ASSERT_EQ(read(shortValues, palette).fault, PaletteFileFault::None);
    EXPECT_EQ(colourOf(palette.colour[15]), (Colour{15, 0, 10}));
}

TEST(PaletteFile, ABadFileNamesItsFaultAndTheLineAtFault) {
    const std::string good = colodoreFile([](unsigned, const std::string& values) { return values + "\n"; });
    const auto withLine = [&good](unsigned colour, const std::string& text) {
        // Colour line `colour` (0..15, line colour + 1 of `good`) replaced.
        std::string file;
        size_t at = 0;
        for (unsigned i = 0; i < 16; ++i) {
            const size_t end = good.find('\n', at) + 1;
            file += i == colour ? text + "\n" : good.substr(at, end - at);
            at = end;
        }
        return file;
    };
    const struct {
        const char* what;
        std::string file;
        PaletteFileFault fault;
        uint32_t line;
    } cases[] = {
        {"empty", "", PaletteFileFault::TooFewColours, 1},
        {"comments only", "# a\n\n# b\n", PaletteFileFault::TooFewColours, 3},
        {"15 colours", good.substr(0, good.rfind('\n', good.size() - 2) + 1), PaletteFileFault::TooFewColours, 15},
        {"17 colours", good + "# more\n00 00 00\n", PaletteFileFault::TooManyColours, 18},
        {"a letter", withLine(4, "8e 3g 97"), PaletteFileFault::NotHexadecimal, 5},
        {"a 0x prefix", withLine(0, "0x00 00 00"), PaletteFileFault::NotHexadecimal, 1},
        {"a comma", withLine(9, "55,38,00"), PaletteFileFault::NotHexadecimal, 10},
        {"a minus", withLine(2, "-1 33 38"), PaletteFileFault::NotHexadecimal, 3},
        {"a NUL byte", withLine(7, std::string("ed f1\0 71", 9)), PaletteFileFault::NotHexadecimal, 8},
        {"a bad dither value", withLine(15, "b2 b2 b2 z"), PaletteFileFault::NotHexadecimal, 16},
        {"three digits", withLine(1, "ff 100 ff"), PaletteFileFault::AboveFF, 2},
        {"leading zeros", withLine(1, "ff 0ff 00000000000000ff1"), PaletteFileFault::AboveFF, 2},
        {"two values", withLine(3, "75 ce"), PaletteFileFault::TooFewValues, 4},
        {"one value", withLine(3, "75"), PaletteFileFault::TooFewValues, 4},
        {"five values", withLine(6, "2e 2c 9b 4 0"), PaletteFileFault::TooManyValues, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PaletteColours palette{};
        const PaletteFileResult result = read(c.file, palette);
        EXPECT_EQ(static_cast<int>(result.fault), static_cast<int>(c.fault));
        EXPECT_EQ(result.line, c.line);
        EXPECT_STRNE(paletteFileFaultText(result.fault), "");
    }
    PaletteColours palette{};
    const std::vector<uint8_t> huge(MaxPaletteFileBytes + 1, '#');
    EXPECT_EQ(static_cast<int>(readPaletteFile(huge.data(), MaxPaletteFileBytes + 1, palette).fault),
              static_cast<int>(PaletteFileFault::TooLong));
    EXPECT_EQ(static_cast<int>(readPaletteFile(huge.data(), MaxPaletteFileBytes, palette).fault),
              static_cast<int>(PaletteFileFault::TooFewColours))
        << "a file of the largest size is read";
}

}  // namespace
