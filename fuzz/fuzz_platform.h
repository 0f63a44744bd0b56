// The in-memory machine the fuzzers run the core on: a command tail, a file
// system of named byte strings, a screen array, scripted keys and keyboard
// port, a silent speaker, and a record of what the core asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fuzzplat {

// Thrown by exitProcess; the driver catches it where programMain was called.
struct Exit {
    uint8_t status;
};

// Where a snapshot may be made to fail.
enum class Fault : uint8_t { None, Create, Write, Close, Replace };

struct Machine {
    std::vector<uint8_t> tail;  // the command tail handed over, already cut to its reported length
    uint16_t tailLength = 0;    // what commandTail() reports
    uint16_t videoModeWord = 0x5003;

    std::map<std::string, std::vector<uint8_t>> files;
    std::string missingMark = "?";  // a name containing this never opens
    std::vector<std::string> opened;
    std::vector<uint16_t> readCounts;
    std::vector<std::string> created;

    // The keyboard port answers portScript one value per call, then the last
    // one again; readKey answers keyScript in order, then ESC.
    std::vector<uint8_t> portScript;
    size_t portCalls = 0;
    std::vector<uint8_t> keyScript;
    size_t keyCalls = 0;

    // `fault` strikes every snapshot file from the faultFrom-th create on (1-based).
    Fault fault = Fault::None;
    uint32_t faultFrom = 1;
    uint16_t faultWrite = 0;  // with Fault::Write: which write of the file (0-based) stores half its bytes
    uint32_t creates = 0;
    bool faultActive = false;
    uint32_t writesInFile = 0;

    std::string out;  // standard output
    std::vector<uint8_t> videoModes;
    uint8_t registers[256 * 3] = {};
    uint16_t registersSet = 0;
    uint32_t setColoursCalls = 0;
    int speakerLevel = 0;  // on minus off
    uint32_t speakerOns = 0;
    uint32_t snapshotFailures = 0;
};

extern Machine machine;

// A fresh machine and the core's records at their start values.
void reset();

// Runs programMain and returns the exit status it ended with.
uint8_t runProgram();

// Stops the run with a message on stderr and abort(), so libFuzzer keeps the input.
[[noreturn]] void fail(const char* what);

inline void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

}  // namespace fuzzplat
