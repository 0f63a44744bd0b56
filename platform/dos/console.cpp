// The console and the keyboard: DOS's text output and key input, and the
// keyboard controller's data port.
#include "machine.h"
#include "platform/platform.h"

using namespace machine;

void printText(const char* text) {
    asm volatile("int %0" : : "i"(DosInterrupt), "a"(function(DosPrintText)), "d"(near(text)) : "memory");
}

uint8_t readKey() {
    uint16_t ax = function(DosReadKey);
    asm volatile("int %1" : "+a"(ax) : "i"(DosInterrupt));
    return static_cast<uint8_t>(ax & 0xFF);
}

uint8_t readKeyboardPort() { return inPort(KeyboardDataPort); }
