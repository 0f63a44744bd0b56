// The web platform's entry: the page is the process. The page (page.js) owns
// the document: the console, the canvas, the files it was given, the key
// events and the sound; the module keeps what the core reads back (the
// screen, the colour registers, the keyboard port) and hands everything else
// to the page through small JavaScript functions. A browser cannot wait, so
// the page calls the run's steps below from its events.
#include <emscripten.h>

#include "app/flow.h"
#include "platform/platform.h"
#include "platform/shared/memory_video.h"
#include "platform/web/palette_choice.h"
#include "platform/web/web_platform.h"

namespace {

// The tail the page typed, one byte more than the longest so that an
// overlong one is handed over as MaxTailLength + 1 bytes.
uint8_t TailText[MaxTailLength + 1];
uint16_t TailLength = 0;

}  // namespace

CommandTail commandTail() { return CommandTail{TailText, TailLength}; }

// Never called: a page is not a process; a run ends by returning to the page.
void exitProcess(uint8_t) { __builtin_trap(); }

// What the page calls. The view's answers are ViewNext's values.
static_assert(static_cast<int>(ViewNext::Poll) == 0 && static_cast<int>(ViewNext::Key) == 1 &&
                  static_cast<int>(ViewNext::End) == 2,
              "page.js knows the answers by number");

extern "C" {

// Where the page puts the bytes of a command tail, and how many fit.
EMSCRIPTEN_KEEPALIVE uint8_t* webTailText() { return TailText; }
EMSCRIPTEN_KEEPALIVE int webTailRoom() { return sizeof TailText; }

// Starts a run on the tail of `length` bytes: 1 when the picture is shown and
// the view begins, 0 when the run ended with its message.
// With a palette chosen, the view and the snapshot show its colours (the
// registers keep the viewer's own).
EMSCRIPTEN_KEEPALIVE int webStartRun(int length) {
    TailLength = static_cast<uint16_t>(length);
    ViewColours = nullptr;
    RegistersLoadedFromZero = 0;
    if (!startRun(commandTail())) return 0;
    if (pagePalette() != nullptr) {
        fillColours(*pagePalette(), RegistersLoadedFromZero == PaletteEntries, PictureColours);
        ViewColours = &PictureColours;
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE int webViewPoll() { return static_cast<int>(viewPoll()); }
EMSCRIPTEN_KEEPALIVE int webViewKey(int key) { return static_cast<int>(viewKey(static_cast<uint8_t>(key))); }
EMSCRIPTEN_KEEPALIVE void webEndRun() { endRun(); }

}  // extern "C"
