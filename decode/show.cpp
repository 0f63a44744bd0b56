#include "decode/show.h"

#include "platform/platform.h"

ShownPicture showPicture(const char* name, uint8_t (&picture)[PictureBufferSize], bool mixedColours,
                         ColourTable& colours, RegisterTriples& registers, ShowOn on) {
    const LoadResult load = loadPicture(name, picture);
    if (load != LoadResult::Loaded) return ShownPicture{load, nullptr, RenderMode::Single};
    return showLoadedPicture(name, picture, mixedColours, colours, registers, on);
}

ShownPicture showLoadedPicture(const char* name, const uint8_t (&picture)[PictureBufferSize], bool mixedColours,
                               ColourTable& colours, RegisterTriples& registers, ShowOn on) {
    ShownPicture shown{LoadResult::Loaded, nullptr, RenderMode::Single};
    shown.layout = findLayout(picture);
    if (shown.layout == nullptr) return shown;
    shown.mode = renderModeFor(*shown.layout, mixedColours);
    const bool display = on == ShowOn::Display;
    if (display) {
        setViewTitle(name);
        setVideoMode(GraphicsMode);
    }
    const uint16_t count = makePalette(shown.mode == RenderMode::Mixed, colours, registers);
    if (display) setColours(0, registers.value, count);
    renderPicture(picture, *shown.layout, shown.mode);
    return shown;
}
