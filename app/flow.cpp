#include "app/flow.h"

#include "app/command_line.h"
#include "app/messages.h"
#include "decode/picture.h"
#include "decode/render.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "snapshot/bmp.h"

uint16_t KeptVideoMode;

namespace {

constexpr uint8_t GraphicsMode = 0x13;  // 320 x 200, 256 colours
constexpr uint8_t F10Press = 0x44;      // scan code of the F10 press
constexpr uint8_t EscapeKey = 27;       // key byte of ESC
constexpr uint8_t ExitStatus = 1;       // every exit, normal or not

}  // namespace

void quit() { exitProcess(ExitStatus); }

void viewLoop() {
    for (;;) {
        if (readKeyboardPort() == F10Press) {
            saveSnapshot();
            continue;
        }
        if (readKey() == EscapeKey) return;
    }
}

void programMain() {
    const CommandTail tail = commandTail();
    KeptVideoMode = getVideoMode();
    printMessage(1);
    parseCommandLine(tail);
    if (PictureName[0] == 0) {
        printMessage(7);
        quit();
    }
    loadPicture();
    detectLayout();
    if (PictureLayout == UnknownLayout) {
        printMessage(8);
        quit();
    }
    setVideoMode(GraphicsMode);
    setupPalette();
    renderPicture();
    viewLoop();
    setVideoMode(static_cast<uint8_t>(KeptVideoMode & 0xFF));
    quit();
}
