#include "fuzz/fuzz_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "app/flow.h"
#include "decode/picture.h"
#include "decode/render.h"
#include "palette/palette.h"

uint8_t ScreenMemory[64000];

namespace fuzzplat {

Machine machine;

namespace {

constexpr uint8_t GraphicsMode = 0x13;  // 320 x 200, 256 colours
constexpr uint8_t EscapeKey = 27;      // key byte of ESC, the end of every scripted key queue

struct OpenFile {
    std::string name;
    bool writing;
    size_t position;
};

std::map<FileHandle, OpenFile> handles;
FileHandle nextHandle = 5;

FileHandle openHandle(const std::string& name, bool writing) {
    const FileHandle handle = nextHandle++;
    handles[handle] = OpenFile{name, writing, 0};
    return handle;
}

OpenFile& handleOf(FileHandle handle) {
    auto found = handles.find(handle);
    check(found != handles.end(), "operation on a handle that is not open");
    return found->second;
}

}  // namespace

void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void reset() {
    machine = Machine{};
    handles.clear();
    ColourMode = 'd';
    std::memset(PictureName, 0, sizeof PictureName);
    PictureLayout = UnknownLayout;
    LayoutShift = 0;
    KeptVideoMode = 0;
    ScanPosition = ScanPositionRecord{0, 0, 0, 0};
    std::memset(BmpPalette, 0, sizeof BmpPalette);
    std::memset(PictureBuffer, 0x5A, sizeof PictureBuffer);
    std::memset(ScreenMemory, 0xA5, sizeof ScreenMemory);
}

uint8_t runProgram() {
    try {
        programMain();
    } catch (const Exit& exit) {
        check(handles.empty(), "a file is still open at the exit");
        check(machine.speakerLevel == 0, "the speaker is still on at the exit");
        return exit.status;
    }
}

}  // namespace fuzzplat

using fuzzplat::check;
using fuzzplat::machine;

CommandTail commandTail() { return CommandTail{machine.tail.data(), machine.tailLength}; }

void printText(const char* text) {
    const char* end = std::strchr(text, '$');
    check(end != nullptr, "printText without a '$'");
    machine.out.append(text, end);
}

uint8_t readKey() {
    if (machine.keyCalls < machine.keyScript.size()) return machine.keyScript[machine.keyCalls++];
    ++machine.keyCalls;
    return fuzzplat::EscapeKey;
}

void exitProcess(uint8_t status) { throw fuzzplat::Exit{status}; }

bool openRead(const char* name, FileHandle& handle) {
    check(std::strlen(name) <= MaxNameLength, "openRead of a name longer than MaxNameLength");
    machine.opened.emplace_back(name);
    const std::string key(name);
    if (key.find(machine.missingMark) != std::string::npos) return false;
    if (machine.files.find(key) == machine.files.end()) return false;
    handle = fuzzplat::openHandle(key, false);
    return true;
}

bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
    fuzzplat::OpenFile& file = fuzzplat::handleOf(handle);
    check(!file.writing, "read from a file opened for writing");
    machine.readCounts.push_back(count);
    const std::vector<uint8_t>& bytes = machine.files[file.name];
    const size_t left = bytes.size() > file.position ? bytes.size() - file.position : 0;
    const size_t n = left < count ? left : count;
    if (n != 0) std::memcpy(buffer, bytes.data() + file.position, n);
    file.position += n;
    return true;
}

bool closeFile(FileHandle handle) {
    const bool writing = fuzzplat::handleOf(handle).writing;
    fuzzplat::handles.erase(handle);
    return !(writing && machine.faultActive && machine.fault == fuzzplat::Fault::Close);
}

bool createFile(const char* name, FileHandle& handle) {
    check(machine.speakerLevel == 1, "file created while the speaker is off");
    ++machine.creates;
    machine.created.emplace_back(name);
    machine.faultActive = machine.fault != fuzzplat::Fault::None && machine.creates >= machine.faultFrom;
    if (machine.faultActive && machine.fault == fuzzplat::Fault::Create) return false;
    machine.files[name].clear();
    machine.writesInFile = 0;
    handle = fuzzplat::openHandle(name, true);
    return true;
}

bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    fuzzplat::OpenFile& file = fuzzplat::handleOf(handle);
    check(file.writing, "write to a file opened for reading");
    std::vector<uint8_t>& target = machine.files[file.name];
    const bool shortWrite =
        machine.faultActive && machine.fault == fuzzplat::Fault::Write && machine.writesInFile == machine.faultWrite;
    ++machine.writesInFile;
    const uint16_t stored = shortWrite ? static_cast<uint16_t>(count / 2) : count;
    target.insert(target.end(), bytes, bytes + stored);
    return stored == count;
}

bool replaceFile(const char* from, const char* to) {
    if (machine.faultActive && machine.fault == fuzzplat::Fault::Replace) return false;
    auto found = machine.files.find(from);
    if (found == machine.files.end()) return false;
    std::vector<uint8_t> bytes = std::move(found->second);
    machine.files.erase(found);
    machine.files[to] = std::move(bytes);
    return true;
}

void removeFile(const char* name) { machine.files.erase(name); }

uint16_t getVideoMode() {
    check(machine.out.empty(), "getVideoMode after something was printed");
    return machine.videoModeWord;
}

void setVideoMode(uint8_t mode) {
    machine.videoModes.push_back(mode);
    if (mode == fuzzplat::GraphicsMode) std::memset(ScreenMemory, 0, sizeof ScreenMemory);
}

void setColours(uint8_t start, const uint8_t* triples, uint16_t count) {
    check(start + count <= 256, "setColours past register 255");
    ++machine.setColoursCalls;
    for (uint16_t i = 0; i < count * 3; ++i) {
        check(triples[i] < 64, "colour register value above 63");
        machine.registers[start * 3 + i] = triples[i];
    }
    machine.registersSet = static_cast<uint16_t>(start + count);
}

void readScreenRow(uint16_t row, uint8_t* destination) {
    check(row < 200, "readScreenRow of a row below the screen");
    std::memcpy(destination, ScreenMemory + row * 320, 320);
}

uint8_t readKeyboardPort() {
    const size_t n = machine.portScript.size();
    uint8_t value = 0;
    if (n != 0) value = machine.portCalls < n ? machine.portScript[machine.portCalls] : machine.portScript[n - 1];
    ++machine.portCalls;
    return value;
}

void speakerOn() {
    check(machine.speakerLevel == 0, "speakerOn while sounding");
    ++machine.speakerLevel;
    ++machine.speakerOns;
}

void speakerOff() {
    check(machine.speakerLevel == 1, "speakerOff while silent");
    --machine.speakerLevel;
}

void snapshotFailed() {
    check(machine.speakerLevel == 0, "snapshotFailed while the snapshot tone sounds");
    ++machine.snapshotFailures;
}
