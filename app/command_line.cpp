#include "app/command_line.h"

#include "app/flow.h"
#include "app/messages.h"

char ColourMode = 'd';
char PictureName[MaxNameLength + 1];

namespace {

constexpr uint8_t Blank = 0x20;
constexpr uint8_t Hyphen = 0x2D;
constexpr uint8_t SwitchLetter = 0x6D;  // 'm'

[[noreturn]] void fail(MessageNumber number) {
    printMessage(number);
    quit();
}

}  // namespace

void parseCommandLine(CommandTail tail) {
    if (tail.length == 0) fail(3);
    if (tail.length > MaxTailLength) fail(4);

    // Every "take the next character" that runs past the end means: no name.
    uint16_t at = 0;
    auto take = [&]() -> uint8_t {
        if (at >= tail.length) fail(4);
        return tail.text[at++];
    };

    uint8_t c = take();
    while (c == Blank) c = take();
    if (c == Hyphen) {
        if (take() != SwitchLetter) fail(6);
        ColourMode = 'm';
        if (take() != Blank) fail(4);
        c = take();
        if (c == Hyphen) fail(5);
    }

    // The name runs from `c` to the end of the tail, copied byte for byte;
    // a name that does not fit is refused rather than cut short.
    const uint16_t start = at - 1;
    const uint16_t length = tail.length - start;
    if (length > MaxNameLength) fail(4);
    for (uint16_t i = 0; i < length; ++i) PictureName[i] = static_cast<char>(tail.text[start + i]);
    PictureName[length] = 0;
}
