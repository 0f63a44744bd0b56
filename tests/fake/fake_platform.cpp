#include "tests/fake/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/command_line.h"
#include "app/flow.h"
#include "decode/picture.h"
#include "decode/render.h"
#include "palette/palette.h"
#include "snapshot/bmp.h"

uint8_t ScreenMemory[64000];
ScreenWriteWatcher WatchScreenWrite = nullptr;

namespace fake {

Machine machine;

namespace {

constexpr uint8_t GraphicsMode = 0x13;  // 320 x 200, 256 colours
constexpr uint8_t EscapeKey = 27;
constexpr uint32_t PortReadLimit = 100000;  // far beyond any scripted run
constexpr uint32_t DryKeyLimit = 1000;
constexpr uint32_t CreateLimit = 1000;  // snapshots of one run

struct OpenFile {
    std::string name;
    size_t position;  // next byte a read takes
};

std::map<FileHandle, OpenFile> handles;
FileHandle nextHandle = 5;
uint32_t dryKeyReads = 0;
uint32_t creates = 0;
bool lastLoggedScreenWrite = false;

void note(const std::string& entry) {
    machine.log.push_back(entry);
    lastLoggedScreenWrite = false;
}

std::string hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

OpenFile& openFile(FileHandle handle) {
    auto found = handles.find(handle);
    if (found == handles.end()) throw std::logic_error("operation on a handle that is not open");
    return found->second;
}

// Every screen write of the run goes through here; the log shows each run of
// consecutive writes as one "writeScreen" entry.
void watch(uint16_t offset, uint8_t index) {
    if (!lastLoggedScreenWrite) {
        machine.log.push_back("writeScreen");
        lastLoggedScreenWrite = true;
    }
    if (machine.recordScreenWrites) machine.screenWrites.emplace_back(offset, index);
}

}  // namespace

void reset() {
    machine = Machine{};
    handles.clear();
    nextHandle = 5;
    dryKeyReads = 0;
    creates = 0;
    lastLoggedScreenWrite = false;
    WatchScreenWrite = watch;
    std::memset(ScreenMemory, 0, sizeof ScreenMemory);

    ColourMode = 'd';
    std::memset(PictureName, 0, sizeof PictureName);
    PictureLayout = UnknownLayout;
    LayoutShift = 0;
    KeptVideoMode = 0;
    ScanPosition = ScanPositionRecord{0, 0, 0, 0};
    std::memset(BmpPalette, 0, sizeof BmpPalette);
    std::memset(PictureBuffer, 0, sizeof PictureBuffer);
    std::memset(SnapshotName, 0, sizeof SnapshotName);
}

uint8_t runProgram() {
    try {
        programMain();
    } catch (const Exit& exit) {
        return exit.status;
    }
}

size_t openFiles() { return handles.size(); }

std::vector<std::string> logWithout(const std::set<std::string>& left) {
    std::vector<std::string> kept;
    for (const std::string& entry : machine.log) {
        if (left.count(entry.substr(0, entry.find(' '))) == 0) kept.push_back(entry);
    }
    return kept;
}

}  // namespace fake

using fake::machine;
using fake::note;

CommandTail commandTail() {
    note("commandTail");
    // Kept for the whole run: the text stays where the platform put it.
    static std::vector<uint8_t> stored;
    stored = machine.tail;
    stored.insert(stored.end(), machine.afterTail.begin(), machine.afterTail.end());
    const size_t length = std::min<size_t>(machine.tail.size(), MaxTailLength + 1u);
    return CommandTail{stored.data(), static_cast<uint16_t>(length)};
}

void printText(const char* text) {
    note("printText");
    ++machine.printTexts;
    const char* end = std::strchr(text, '$');
    if (end == nullptr) throw std::logic_error("printText without '$'");
    machine.out.append(text, end);
}

uint8_t readKey() {
    ++machine.keyReads;
    uint8_t key = fake::EscapeKey;
    if (machine.keys.empty()) {
        machine.keysRanDry = true;
        if (++fake::dryKeyReads > fake::DryKeyLimit) throw fake::Runaway("readKey called on and on after ESC");
    } else {
        key = machine.keys.front();
        machine.keys.pop_front();
    }
    note("readKey " + fake::hex(key));
    return key;
}

void exitProcess(uint8_t status) {
    note("exitProcess " + std::to_string(status));
    throw fake::Exit{status};
}

bool openRead(const char* name, FileHandle& handle) {
    note(std::string("openRead ") + name);
    if (machine.faults.openFails || machine.files.count(name) == 0) return false;
    handle = fake::nextHandle++;
    fake::handles[handle] = fake::OpenFile{name, 0};
    return true;
}

bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) {
    fake::OpenFile& file = fake::openFile(handle);
    note("readFile " + file.name + " " + std::to_string(count));
    if (machine.faults.readFails) return false;
    const std::vector<uint8_t>& bytes = machine.files.at(file.name);
    const size_t available = bytes.size() > file.position ? bytes.size() - file.position : 0;
    const size_t taken = std::min<size_t>(count, available);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(file.position), taken, buffer);
    file.position += taken;
    return true;
}

bool closeFile(FileHandle handle) {
    const std::string name = fake::openFile(handle).name;
    note("closeFile " + name);
    fake::handles.erase(handle);
    return !machine.faults.closeFails;
}

bool createFile(const char* name, FileHandle& handle) {
    note(std::string("createFile ") + name);
    if (++fake::creates > fake::CreateLimit) throw fake::Runaway("createFile called on and on");
    if (machine.faults.createFails) return false;
    machine.files[name].clear();
    handle = fake::nextHandle++;
    fake::handles[handle] = fake::OpenFile{name, 0};
    return true;
}

bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) {
    const fake::OpenFile& file = fake::openFile(handle);
    note("writeFile " + file.name + " " + std::to_string(count));
    ++machine.writes;
    uint16_t stored = count;
    if (machine.writes == machine.faults.shortWrite) stored = std::min(count, machine.faults.shortWriteKeeps);
    std::vector<uint8_t>& content = machine.files[file.name];
    content.insert(content.end(), bytes, bytes + stored);
    return stored == count;
}

bool replaceFile(const char* from, const char* to) {
    note(std::string("replaceFile ") + from + " " + to);
    if (machine.faults.replaceFails || machine.files.count(from) == 0) return false;
    std::vector<uint8_t> bytes = std::move(machine.files[from]);
    machine.files.erase(from);
    machine.files[to] = bytes;
    machine.replaced.emplace_back(to, std::move(bytes));
    return true;
}

void removeFile(const char* name) {
    note(std::string("removeFile ") + name);
    machine.files.erase(name);
}

uint16_t getVideoMode() {
    note("getVideoMode");
    return machine.videoModeWord;
}

void setVideoMode(uint8_t mode) {
    note("setVideoMode " + fake::hex(mode));
    machine.videoModes.push_back(mode);
    if (mode == fake::GraphicsMode) std::memset(ScreenMemory, machine.modeSwitchFill, sizeof ScreenMemory);
}

void setColours(uint8_t start, const uint8_t* triples, uint16_t count) {
    note("setColours " + std::to_string(start) + " " + std::to_string(count));
    if (start + count > 256u) throw std::logic_error("setColours past register 255");
    machine.colourLoads.emplace_back(start, std::vector<uint8_t>(triples, triples + 3u * count));
    std::copy_n(triples, 3u * count, machine.registers + 3u * start);
}

void readScreenRow(uint16_t row, uint8_t* destination) {
    if (row >= 200) throw std::logic_error("readScreenRow past row 199");
    ++machine.screenRowReads;
    std::copy_n(ScreenMemory + row * 320u, 320, destination);
}

uint8_t readKeyboardPort() {
    const uint32_t call = machine.portReads++;
    if (call >= fake::PortReadLimit) throw fake::Runaway("readKeyboardPort polled on and on");
    uint8_t value = 0;
    if (machine.portCallback) {
        value = machine.portCallback(call);
    } else if (!machine.port.empty()) {
        value = machine.port[std::min<size_t>(call, machine.port.size() - 1)];
    }
    note("readKeyboardPort " + fake::hex(value));
    return value;
}

void speakerOn() {
    note("speakerOn");
    ++machine.speakerLevel;
}

void speakerOff() {
    note("speakerOff");
    --machine.speakerLevel;
}

void snapshotFailed() {
    note("snapshotFailed");
    ++machine.snapshotFailures;
}
