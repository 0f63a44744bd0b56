// The view: the page's canvas in place of its console at the switch to the
// graphics mode, and back at the switch back. The screen and the colour
// registers are the in-memory ones (platform/shared/memory_video).
#include <emscripten.h>

#include "platform/platform.h"
#include "platform/shared/memory_video.h"
#include "platform/web/web_platform.h"
#include "snapshot/save.h"

const ColourTable* ViewColours = nullptr;

namespace {

constexpr uint16_t PixelCount = 64000;

// The screen as the canvas takes it: red, green, blue, alpha per pixel.
uint32_t Pixels[PixelCount];

// The name a PNG picture of the shown screen takes: the snapshot's rule with
// the extension "png", made from the name the view is titled with.
SnapshotName PngName;

}  // namespace

// The page's side. Names are zero-terminated UTF-8, pixels a pointer into
// the module's memory.
EM_JS(void, pageShowView, (), { Page.showView(); });
EM_JS(void, pageShowConsole, (), { Page.showConsole(); });
EM_JS(void, pageTitle, (const char* name), { Page.title(Page.name(name)); });
EM_JS(void, pagePresent, (const uint32_t* pixels), { Page.present(pixels); });

void setViewTitle(const char* pictureName) {
    buildSnapshotName(pictureName, "png", PngName.output);
    pageTitle(pictureName);
}

void showGraphicsScreen() { pageShowView(); }

void showTextScreen() { pageShowConsole(); }

void presentScreen() {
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
}

extern "C" {

// The name for Save as PNG of the picture shown.
EMSCRIPTEN_KEEPALIVE const char* webPngName() { return PngName.output; }

}  // extern "C"
