// What every unit test shares: a fixture that starts each test on a fresh
// fake machine, the console texts of the reference model, and builders for
// command tails and picture files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/kit/fake_machine.h"
#include "tests/kit/model.h"

namespace unit {

// The console texts exactly as they must reach standard output: the banner,
// and message n (2..8) as printed after it.
using model::Banner;
using model::message;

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

inline std::vector<uint8_t> layout0File(uint32_t seed = 3) { return pictureFile(0x00, 0x3B, 17474, seed); }
inline std::vector<uint8_t> layout1File(uint32_t seed = 1) { return pictureFile(0x00, 0x3C, 17218, seed); }
inline std::vector<uint8_t> layout2File(uint32_t seed = 2) { return pictureFile(0xF0, 0x3F, 33594, seed); }

// The view part of the log in short form: "P44" for a keyboard-port read
// that saw 0x44, "K1B" for a key byte 0x1B, "S" for a snapshot (its tone).
inline std::string loopTrace() {
    std::string trace;
    for (const std::string& entry : fake::machine.log) {
        std::string item;
        if (entry.rfind("readKeyboardPort 0x", 0) == 0) item = "P" + entry.substr(19);
        else if (entry.rfind("readKey 0x", 0) == 0) item = "K" + entry.substr(10);
        else if (entry == "speakerOn") item = "S";
        else continue;
        if (!trace.empty()) trace += ' ';
        trace += item;
    }
    return trace;
}

}  // namespace unit
