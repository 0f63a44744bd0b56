// The DOS platform's name rules, run on the host: when two names reach one
// file under DOS, and the name of the temporary file beside a snapshot.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/dos_names.h"

namespace {

TEST(DosNames, OneFileUnderTwoNames) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"PIC.BMP", "PIC.BMP", true},
        {"pic.bmp", "PIC.BMP", true},
        {"Pic.Bmp", "pIC.bMP", true},
        {"PIC.bmp", "PIC.BMPX", true},          // the extension is cut to three characters
        {"PIC.bmp", "PIC.BMP.OLD", true},       // what follows a second '.' is dropped
        {"ABCDEFGH.bmp", "ABCDEFGHIJ.BMP", true},  // the stem is cut to eight
        {"PIC", "PIC.", true},                  // a '.' with nothing after it
        {"C:\\PICS\\PIC.bmp", "c:/pics/pic.BMP", true},
        {"LONGFOLDERNAME\\PIC.bmp", "LONGFOLD\\PIC.BMP", true},
        {"..\\PIC.bmp", "..\\PIC.BMP", true},
        {"PIC.bmp", "PIC.FLI", false},
        {"PIC.bmp", "PIC", false},
        {"PIC.bmp", "PIC.BM", false},
        {"PIC.bmp", "PICS.BMP", false},
        {"ABCDEFG.bmp", "ABCDEFGH.BMP", false},
        {"A\\PIC.bmp", "B\\PIC.BMP", false},
        {"..\\PIC.bmp", ".\\PIC.BMP", false},
        {"A:PIC.bmp", "PIC.BMP", false},
        {"", "", true},
        {"", "PIC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sameDosName(c.a, c.b), c.same);
        EXPECT_EQ(sameDosName(c.b, c.a), c.same) << "either way round";
    }
}

TEST(DosNames, TemporaryNameTakesTheExtension) {
    const struct {
        const char* name;
        const char* temporary;
    } cases[] = {
        {"PIC.bmp", "PIC.$$$"},
        {"C:\\PICS.D\\A.bmp", "C:\\PICS.D\\A.$$$"},
        {"A:PIC.bmp", "A:PIC.$$$"},
        {"NOEXT", "NOEXT.$$$"},
        {"X.Y.Z", "X.$$$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char out[32];
        ASSERT_TRUE(withExtension(c.name, "$$$", out, sizeof out));
        EXPECT_EQ(std::string(out), c.temporary);
    }
    char exact[8];
    EXPECT_TRUE(withExtension("PIC.bmp", "$$_", exact, sizeof exact)) << "seven letters and the terminator fit";
    EXPECT_EQ(std::string(exact), "PIC.$$_");
    char small[7];
    EXPECT_FALSE(withExtension("PIC.bmp", "$$_", small, sizeof small));
}

}  // namespace
