// The command tail "[-m] FileName": every outcome, and where the tail ends.
#include <cstring>

#include "app/command_line.h"
#include "support.h"

namespace {

using namespace unit;
using fake::machine;

struct Parsed {
    bool quit = false;
    uint8_t status = 0;
    std::string out;
    std::string name;  // PictureName up to its first 0 byte
    char mode = 0;
};

Parsed parse(const std::string& tail, const std::string& afterTail = "\r") {
    fake::reset();
    machine.tail = bytesOf(tail);
    machine.afterTail = bytesOf(afterTail);
    Parsed parsed;
    try {
        parseCommandLine(commandTail());
    } catch (const fake::Exit& exit) {
        parsed.quit = true;
        parsed.status = exit.status;
    }
    parsed.out = machine.out;
    parsed.name = PictureName;
    parsed.mode = ColourMode;
    return parsed;
}

struct Case {
    const char* what;
    std::string tail;
    std::string message;  // empty: the tail is accepted
    std::string name;
    char mode;
};

void expectOutcome(const Case& c, const std::string& afterTail = "\r") {
    SCOPED_TRACE(c.what);
    const Parsed parsed = parse(c.tail, afterTail);
    if (c.message.empty()) {
        EXPECT_FALSE(parsed.quit);
        EXPECT_EQ(parsed.out, "");
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.mode, c.mode);
    } else {
        EXPECT_TRUE(parsed.quit);
        EXPECT_EQ(parsed.status, 1);
        EXPECT_EQ(parsed.out, c.message);
        EXPECT_EQ(parsed.name, "") << "a refused tail leaves no name behind";
    }
}

TEST(CommandLine, OutcomesOfEveryForm) {
    const Case cases[] = {
        {"empty tail", "", Usage, "", 'd'},
        {"blanks only", "   ", CommandLineError, "", 'd'},
        {"one blank only", " ", CommandLineError, "", 'd'},
        {"plain name", " PIC.FLI", "", "PIC.FLI", 'd'},
        {"no blank before the name", "PIC.FLI", "", "PIC.FLI", 'd'},
        {"switch and name", " -m PIC.FLI", "", "PIC.FLI", 'm'},
        {"switch with no blank before it", "-m PIC.FLI", "", "PIC.FLI", 'm'},
        {"second blank starts the name", " -m  PIC.FLI", "", " PIC.FLI", 'm'},
        {"switch after the name is part of it", " PIC.FLI -m", "", "PIC.FLI -m", 'd'},
        {"unknown switch letter", " -x PIC", UnknownParameter, "", 'd'},
        {"upper-case M", " -M PIC", UnknownParameter, "", 'd'},
        {"blank after the hyphen", " - m PIC", UnknownParameter, "", 'd'},
        {"hyphen at the end", " -", CommandLineError, "", 'd'},
        {"switch at the end", " -m", CommandLineError, "", 'd'},
        {"switch and blank at the end", " -m ", CommandLineError, "", 'd'},
        {"letter glued to the switch", " -mx PIC", CommandLineError, "", 'd'},
        {"tab after the switch", " -m\tPIC", CommandLineError, "", 'd'},
        {"second switch", " -m -m PIC", TooManyParameters, "", 'd'},
        {"second, unknown switch", " -m -x PIC", TooManyParameters, "", 'd'},
        {"lone hyphen after the switch", " -m -", TooManyParameters, "", 'd'},
        {"tab is not a blank", "\tPIC", "", "\tPIC", 'd'},
        {"blank then tab", " \t PIC", "", "\t PIC", 'd'},
        {"trailing blanks stay", " PIC.FLI  ", "", "PIC.FLI  ", 'd'},
        {"hyphens inside the name", " -m A-B-C", "", "A-B-C", 'm'},
        {"name of one character", " -m X", "", "X", 'm'},
    };
    for (const Case& c : cases) expectOutcome(c);
}

TEST(CommandLine, OnlyTheLengthDecidesWhereTheTailEnds) {
    // What the platform keeps behind the L characters is never looked at.
    const Case cases[] = {
        {"switch and blank, then stray bytes", " -m ", CommandLineError, "", 'd'},
        {"name, then stray bytes", " PIC", "", "PIC", 'd'},
        {"blanks, then stray bytes", "  ", CommandLineError, "", 'd'},
        {"empty tail, then stray bytes", "", Usage, "", 'd'},
    };
    for (const Case& c : cases) {
        expectOutcome(c, "XYZ\r");
        expectOutcome(c, "-m PIC");
    }
}

TEST(CommandLine, NameStartingWithByteZeroIsEmpty) {
    const Parsed parsed = parse(std::string(" \0PIC", 5));
    EXPECT_FALSE(parsed.quit) << "the parser returns; the flow reports the empty name";
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(PictureName[0], 0);
}

TEST(CommandLine, ZeroBytesInsideTheNameAreCopied) {
    const std::string tail(" -m A\0B\0", 8);
    const Parsed parsed = parse(tail);
    ASSERT_FALSE(parsed.quit);
    EXPECT_EQ(parsed.mode, 'm');
    EXPECT_EQ(std::memcmp(PictureName, "A\0B\0\0", 5), 0);
}

TEST(CommandLine, NamesUpToTheLongestThePlatformPassesAreKeptWhole) {
    const std::string longest(MaxNameLength, 'n');
    Parsed parsed = parse(" " + longest);
    ASSERT_FALSE(parsed.quit);
    EXPECT_EQ(parsed.name, longest);

    parsed = parse(" -m " + longest);
    ASSERT_FALSE(parsed.quit);
    EXPECT_EQ(parsed.name, longest);
    EXPECT_EQ(parsed.mode, 'm');

    parsed = parse(" " + longest + "n");
    EXPECT_TRUE(parsed.quit);
    EXPECT_EQ(parsed.out, CommandLineError);
    EXPECT_EQ(parsed.name, "") << "a name is never cut short";

    // Trailing blanks count as part of the name.
    parsed = parse(" -m " + longest + " ");
    EXPECT_EQ(parsed.out, CommandLineError);
}

TEST(CommandLine, TailsLongerThanThePlatformLimitAreRefused) {
    // Leading blanks keep the name short: only the tail's own length is wrong.
    const std::string name = "PIC";
    Parsed parsed = parse(std::string(MaxTailLength - name.size(), ' ') + name);
    ASSERT_FALSE(parsed.quit);
    EXPECT_EQ(parsed.name, name);

    parsed = parse(std::string(MaxTailLength + 1 - name.size(), ' ') + name);
    EXPECT_TRUE(parsed.quit);
    EXPECT_EQ(parsed.out, CommandLineError);

    parsed = parse(std::string(MaxTailLength + 100, ' ') + name);
    EXPECT_EQ(parsed.out, CommandLineError);
}

}  // namespace
