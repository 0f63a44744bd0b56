// What every unit test shares: a fixture that starts each test on a fresh
// fake machine, the console texts written out byte for byte, and builders
// for command tails and picture files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/kit/fake_machine.h"

namespace unit {

// The console messages exactly as they must reach standard output.
inline const std::string Banner =
    "\n\rQuillet v0.94a - CBM64 graphic shower\n\r"
    "(c) 2026 the Quillet developers; every picture belongs to its artist";
inline const std::string FileNotFound = "\n\n\rError: File NOT Found";
inline const std::string Usage = "\n\n\rquillet.exe [-m] FileName\n\r[-m] enables mixed colours";
inline const std::string CommandLineError = "\n\n\rError in Command Line";
inline const std::string TooManyParameters = "\n\n\rToo Many Parameters";
inline const std::string UnknownParameter = "\n\n\rUnknown Parameter";
inline const std::string FileNameMissing = "\n\n\rFile Name Missing";
inline const std::string UnknownFormat = "\n\n\rUnknown Graphic Format!";

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

inline std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline void setTail(const std::string& text) { fake::machine.tail = bytesOf(text); }

// A picture file: the load address (low byte first), then `size` - 2 bytes of
// reproducible noise.
inline std::vector<uint8_t> pictureFile(uint8_t low, uint8_t high, size_t size, uint32_t seed) {
    std::vector<uint8_t> file(size);
    std::mt19937 random(seed);
    for (uint8_t& byte : file) byte = static_cast<uint8_t>(random());
    if (size > 0) file[0] = low;
    if (size > 1) file[1] = high;
    return file;
}

inline std::vector<uint8_t> layout1File(uint32_t seed = 1) { return pictureFile(0x00, 0x3C, 17218, seed); }
inline std::vector<uint8_t> layout2File(uint32_t seed = 2) { return pictureFile(0xF0, 0x3F, 33594, seed); }

// The view-loop part of the log in short form: "P44" for a keyboard-port read
// that saw 0x44, "K1B" for a key byte 0x1B, "S" for a snapshot (its create).
inline std::string loopTrace() {
    std::string trace;
    for (const std::string& entry : fake::machine.log) {
        std::string item;
        if (entry.rfind("readKeyboardPort 0x", 0) == 0) item = "P" + entry.substr(19);
        else if (entry.rfind("readKey 0x", 0) == 0) item = "K" + entry.substr(10);
        else if (entry.rfind("createFile ", 0) == 0) item = "S";
        else continue;
        if (!trace.empty()) trace += ' ';
        trace += item;
    }
    return trace;
}

}  // namespace unit
