// The web platform: every service of platform/platform.h for a page in the
// browser, and the entry points the page calls to drive a run.
//
// The page (page.js) owns the document: the console, the canvas, the files it
// was given, the key events and the sound. This file keeps what the core
// reads back (the screen, the colour registers, the keyboard port) and hands
// everything else to the page through the small JavaScript functions below.
// A browser cannot wait, so the page calls the run's steps from its events
// and readKey is never called.
#include <emscripten.h>

#include "app/flow.h"
#include "platform/platform.h"
#include "platform/shared/file_failure.h"
#include "platform/shared/memory_video.h"
#include "platform/web/palette_choice.h"
#include "snapshot/save.h"

namespace {

constexpr uint16_t PixelCount = 64000;

// The tail the page typed, one byte more than the longest so that an
// overlong one is handed over as MaxTailLength + 1 bytes.
uint8_t TailText[MaxTailLength + 1];
uint16_t TailLength = 0;

// With a palette chosen: the view's colours of the loaded registers' indices.
const ColourTable* ViewColours = nullptr;

// The screen as the canvas takes it: red, green, blue, alpha per pixel.
uint32_t Pixels[PixelCount];

uint8_t PortValue = 0;

// The name a PNG picture of the shown screen takes: the snapshot's rule with
// the extension "png", made from the name the view is titled with.
SnapshotName PngName;

// Why the last snapshot was refused before anything was written, for its
// notice; null when no reason is known.
const char* RefusedBecause = nullptr;

bool sameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

uint16_t textLength(const char* text, char end) {
    uint16_t length = 0;
    while (text[length] != end) ++length;
    return length;
}

}  // namespace

// The page's side. Each takes pointers into the module's memory; names are
// zero-terminated UTF-8.
EM_JS(void, pagePrint, (const char* text, int length), { Page.print(HEAPU8.subarray(text, text + length)); });
EM_JS(void, pageShowView, (), { Page.showView(); });
EM_JS(void, pageShowConsole, (), { Page.showConsole(); });
EM_JS(void, pageTitle, (const char* name), { Page.title(Page.name(name)); });
EM_JS(void, pagePresent, (const uint32_t* pixels), { Page.present(pixels); });
EM_JS(int, pageOpenRead, (const char* name), { return Page.files.openRead(Page.name(name)); });
EM_JS(int, pageRead, (int handle, uint8_t* buffer, int count), { return Page.files.read(handle, buffer, count); });
EM_JS(int, pageClose, (int handle), { return Page.files.close(handle); });
EM_JS(int, pageCreateTemporary, (), { return Page.files.createTemporary(); });
EM_JS(int, pageWrite, (int handle, const uint8_t* bytes, int count), {
    return Page.files.write(handle, HEAPU8.slice(bytes, bytes + count));
});
EM_JS(int, pageCommit, (int handle, const char* name), { return Page.files.commit(handle, Page.name(name)); });
EM_JS(void, pageDiscard, (int handle), { Page.files.discard(handle); });
EM_JS(void, pageToneOn, (int hz), { Page.tone.on(hz); });
EM_JS(void, pageToneOff, (int shortestMs), { Page.tone.off(shortestMs); });
EM_JS(void, pageSnapshotFailed, (const char* name, const char* reason), {
    Page.snapshotFailed(Page.name(name), reason ? Page.name(reason) : "");
});

CommandTail commandTail() { return CommandTail{TailText, TailLength}; }

void printText(const char* text) { pagePrint(text, textLength(text, '$')); }

// Never called: the page hands key bytes to viewKey itself. ESC, so that a
// view would end rather than spin.
uint8_t readKey() { return EscapeKey; }

// Never called: a page is not a process; a run ends by returning to the page.
void exitProcess(uint8_t) { __builtin_trap(); }

bool openRead(const char* name, FileHandle& handle) {
    const int opened = pageOpenRead(name);
    if (opened < 0) return false;
    handle = static_cast<FileHandle>(opened);
    return true;
}

bool readFile(FileHandle handle, uint8_t* buffer, uint16_t count) { return pageRead(handle, buffer, count) >= 0; }

bool closeFile(FileHandle handle) { return pageClose(handle) != 0; }

// The page's folder matches names exactly and has no links: a name reaches
// only the file of that very name.
bool replacesFile(const char* name, const char* existing) {
    RefusedBecause = nullptr;
    if (!sameText(name, existing)) return false;
    RefusedBecause = file_failure::SameFile;
    return true;
}

// A temporary file is bytes the page collects apart from its folder, so no
// file of the folder is touched before commitFile.
bool createTemporary(const char*, FileHandle& handle) {
    const int created = pageCreateTemporary();
    if (created < 0) return false;
    handle = static_cast<FileHandle>(created);
    return true;
}

bool writeFile(FileHandle handle, const uint8_t* bytes, uint16_t count) { return pageWrite(handle, bytes, count) != 0; }

// The collected bytes take the name in the page's folder in one step, and
// the page offers them as a download of that name.
bool commitFile(FileHandle handle, const char* name) { return pageCommit(handle, name) != 0; }

void discardFile(FileHandle handle) { pageDiscard(handle); }

void setViewTitle(const char* pictureName) {
    buildSnapshotName(pictureName, "png", PngName.output);
    pageTitle(pictureName);
}

void showGraphicsScreen() { pageShowView(); }

void showTextScreen() { pageShowConsole(); }

// The canvas shows the screen each time the core looks at the keyboard, as a
// PC's screen shows video memory all the time.
uint8_t readKeyboardPort() {
    uint32_t colours[ColourRegisterCount];
    for (uint16_t i = 0; i < ColourRegisterCount; ++i) {
        const RegisterColour& r = ColourRegisters[i];
        const Rgb shown = ViewColours != nullptr && i < RegistersLoadedFromZero
                              ? ViewColours->entry[i]
                              : Rgb{showValue(r.red), showValue(r.green), showValue(r.blue)};
        colours[i] = 0xFF000000u | (uint32_t{shown.blue} << 16) | (uint32_t{shown.green} << 8) | shown.red;
    }
    for (uint16_t i = 0; i < PixelCount; ++i) Pixels[i] = colours[ScreenMemory[i]];
    pagePresent(Pixels);
    return PortValue;
}

void speakerOn() { pageToneOn(SnapshotToneHz); }

void speakerOff() { pageToneOff(SnapshotToneMs); }

void snapshotFailed(const char* snapshotName) {
    pageSnapshotFailed(snapshotName, RefusedBecause);
    RefusedBecause = nullptr;
    pageToneOn(FailureToneHz);
    pageToneOff(FailureToneMs);
}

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

// The keyboard port: the scan code of the most recent press or release.
EMSCRIPTEN_KEEPALIVE void webSetKeyboardPort(int scanCode) { PortValue = static_cast<uint8_t>(scanCode); }

// The name for Save as PNG of the picture shown.
EMSCRIPTEN_KEEPALIVE const char* webPngName() { return PngName.output; }

}  // extern "C"
