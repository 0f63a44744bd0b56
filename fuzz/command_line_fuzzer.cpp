// Fuzz target: the command tail. Each input runs the program from the start:
// the tail is parsed, the named file opened (every name exists as a blank
// $3C00 picture unless it holds a '?'), and a shown picture gets one F10
// snapshot and ESC. The outcome is compared with a model of the command-line
// rules and of the snapshot name.

#include <cstring>

#include "tests/kit/fuzz_machine.h"
#include "tests/kit/model.h"

namespace {

using fuzzplat::check;
using fuzzplat::machine;

constexpr uint8_t F10Release = 0xC4;
constexpr uint16_t LongestTail = 8192;
constexpr size_t LongestName = 4095;
const std::vector<uint8_t> BlankPicture = {0x00, 0x3C};

struct Outcome {
    int message = 0;  // 0: the name was accepted
    bool mixed = false;
    std::string name;  // the name as opened: up to its first 0 byte
};

// "[-m] FileName": blanks first, the switch -m and exactly one blank, then
// the name to the end of the tail.
Outcome parse(const std::vector<uint8_t>& tail, size_t length) {
    Outcome o;
    if (length == 0) return o.message = 3, o;
    if (length > LongestTail) return o.message = 4, o;
    size_t at = 0;
    auto more = [&] { return at < length; };
    while (more() && tail[at] == ' ') ++at;
    if (!more()) return o.message = 4, o;
    if (tail[at] == '-') {
        ++at;
        if (!more()) return o.message = 4, o;
        if (tail[at] != 'm') return o.message = 6, o;
        o.mixed = true;
        ++at;
        if (!more() || tail[at] != ' ') return o.message = 4, o;
        ++at;
        if (!more()) return o.message = 4, o;
        if (tail[at] == '-') return o.message = 5, o;
    }
    if (length - at > LongestName) return o.message = 4, o;
    if (tail[at] == 0) return o.message = 7, o;
    for (size_t i = at; i < length && tail[i] != 0; ++i) o.name.push_back(static_cast<char>(tail[i]));
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzplat::reset();
    // A tail longer than the platform's limit arrives reported as one byte longer than the limit.
    const size_t length = size > LongestTail ? LongestTail + 1 : size;
    machine.tail.assign(data, data + length);
    machine.tailLength = static_cast<uint16_t>(length);
    machine.portScript = {F10Press, F10Release};

    const Outcome want = parse(machine.tail, length);
    const bool exists = want.message == 0 && want.name.find('?') == std::string::npos;
    if (want.message == 0) machine.files[want.name] = BlankPicture;

    check(fuzzplat::runProgram() == 1, "exit status is not 1");

    if (want.message != 0) {
        check(machine.out == model::Banner + model::message(want.message), "rejected tail: console output");
        check(machine.opened.empty(), "rejected tail opened a file");
        check(machine.videoModes.empty(), "rejected tail touched the display");
        return 0;
    }
    check(machine.opened.size() == 1 && machine.opened[0] == want.name, "name opened is not the name typed");
    if (!exists) {
        check(machine.out == model::Banner + model::message(2), "missing file: console output");
        check(machine.videoModes.empty(), "missing file touched the display");
        return 0;
    }
    check(machine.out == model::Banner, "shown picture: console output is not the banner alone");
    check(machine.videoModes.size() == 2, "display not switched and restored");

    const std::string snapshot = model::snapshotName(want.name);
    check(machine.created.size() <= 1, "more than one temporary file for one snapshot");
    if (snapshot == want.name) {
        // The snapshot would take the picture's place: nothing is written, the picture stays.
        check(machine.snapshotFailures == 1 && machine.failedName == snapshot, "a snapshot onto the picture not refused");
        check(machine.created.empty(), "a snapshot onto the picture was begun");
        check(machine.files.size() == 1 && machine.files[want.name] == BlankPicture, "the picture file was changed");
        return 0;
    }
    check(machine.snapshotFailures == 0, "snapshot failed without a fault");
    check(machine.created.size() == 1 && machine.created[0] == snapshot, "temporary file not made for the snapshot name");
    check(machine.files.count(snapshot) == 1, "snapshot not stored under the name the rule gives");
    const std::vector<uint8_t>& bmp = machine.files[snapshot];
    check(bmp.size() == model::BmpBytes, "snapshot is not 65,078 bytes");
    check(std::memcmp(bmp.data(), model::BmpHead, sizeof model::BmpHead) == 0, "snapshot header bytes");
    for (size_t i = model::PixelOffset; i < bmp.size(); ++i) check(bmp[i] == 0, "blank picture gave a pixel");
    check(machine.files.size() == 2, "files left besides the picture and the snapshot");
    check(machine.files[want.name] == BlankPicture, "the picture file was changed");
    return 0;
}
