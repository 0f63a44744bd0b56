// The console and the keyboard: text to the page's console, and the keyboard
// port the page sets from its key events. A browser cannot wait, so the page
// hands key bytes to viewKey itself and readKey is never called.
#include <emscripten.h>

#include "platform/platform.h"
#include "platform/web/web_platform.h"

namespace {

uint8_t PortValue = 0;

uint16_t textLength(const char* text, char end) {
    uint16_t length = 0;
    while (text[length] != end) ++length;
    return length;
}

}  // namespace

// The page's console takes `length` bytes at `text` (a pointer into the
// module's memory).
EM_JS(void, pagePrint, (const char* text, int length), { Page.print(HEAPU8.subarray(text, text + length)); });

void printText(const char* text) { pagePrint(text, textLength(text, '$')); }

// Never called: the page hands key bytes to viewKey itself. ESC, so that a
// view would end rather than spin.
uint8_t readKey() { return EscapeKey; }

// The canvas shows the screen each time the core looks at the keyboard, as a
// PC's screen shows video memory all the time.
uint8_t readKeyboardPort() {
    presentScreen();
    return PortValue;
}

extern "C" {

// The keyboard port: the scan code of the most recent press or release.
EMSCRIPTEN_KEEPALIVE void webSetKeyboardPort(int scanCode) { PortValue = static_cast<uint8_t>(scanCode); }

}  // extern "C"
