// The entry and the process: start.S hands over to dosMain, the viewer runs
// on the command tail in the program segment prefix, and ends through DOS.
#include "app/flow.h"
#include "machine.h"
#include "platform/platform.h"

using namespace machine;

// Bytes 80h..FFh of the program segment prefix: the tail's length, its text,
// then a carriage return. Placed by the linker script.
extern "C" const uint8_t ProgramTail[128];

CommandTail commandTail() {
    uint16_t length = ProgramTail[0];
    if (length > MaxTailLength) length = MaxTailLength + 1;
    return CommandTail{&ProgramTail[1], length};
}

void exitProcess(uint8_t status) { endProgram(status); }

extern "C" [[noreturn]] void dosMain() { programMain(); }
