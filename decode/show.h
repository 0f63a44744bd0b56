// The whole way from a picture file to the picture on the screen, as every
// program that shows or converts a picture takes it: load, recognise, choose
// the drawing mode and the palette, draw.
#pragma once

#include <cstdint>

#include "decode/layout.h"
#include "decode/picture.h"
#include "decode/render.h"
#include "palette/palette.h"

// Where the picture is drawn: on the display (its title, the graphics mode and
// the colour registers set as a view needs them), or into the screen alone,
// leaving the display as it is (the caller clears the screen first: a
// thumbnail drawn while no view shows a picture).
enum class ShowOn : uint8_t { Display, ScreenOnly };

// What showPicture found. The picture is on the screen when `load` is
// Loaded and `layout` is not nullptr.
struct ShownPicture {
    LoadResult load;
    const Layout* layout;  // the recognised layout; nullptr when none (or not loaded)
    RenderMode mode;       // the way it was drawn, when it was
};

// Loads `name` into `picture` (loadPicture) and recognises its layout
// (findLayout). When both succeed: chooses the drawing mode (two frames mixed
// with `mixedColours`); on the display hands the name to setViewTitle and
// switches to GraphicsMode; fills `colours` and `registers` (makePalette) and
// on the display loads the registers; and draws the picture (renderPicture).
// Otherwise it stops before any of these, the display untouched.
ShownPicture showPicture(const char* name, uint8_t (&picture)[PictureBufferSize], bool mixedColours,
                         ColourTable& colours, RegisterTriples& registers, ShowOn on = ShowOn::Display);

// What showPicture does after the load, for a picture already in `picture`
// (as loadPicture leaves it: a packed picture unpacked): recognises its
// layout and, when there is one, draws it as showPicture does (`name` titles
// the display). The result's `load` is Loaded.
ShownPicture showLoadedPicture(const char* name, const uint8_t (&picture)[PictureBufferSize], bool mixedColours,
                               ColourTable& colours, RegisterTriples& registers, ShowOn on = ShowOn::Display);
