// The converters' choice of palette: the palette a --palette value names,
// and the one the user's setting file names (--user-palette).
#pragma once

#include <string>

#include "palette/choice.h"

// The palette `text` names: a palette of NamedPalettes by its name, or else
// the VICE palette file of that name, read and checked. True when found:
// `chosen` is the palette (nullptr for the viewer's own) and `file` holds a
// file's colours. False otherwise, with the text of the line that reports it
// in `problem`: the file and the line at fault.
bool findPalette(const std::string& text, PaletteColours& file, const PaletteColours*& chosen, std::string& problem);

// The name of the user's palette setting file (headless::settingFile).
constexpr char PaletteSettingName[] = "palette";

// The palette of the user's setting file: its first line (blanks around it
// and a line break aside) read as a --palette value, a relative file name
// taken from the setting file's folder. No setting file, or an empty line:
// the viewer's own palette. As findPalette otherwise, and false with
// `problem` for a setting file that does not read.
bool userPalette(PaletteColours& file, const PaletteColours*& chosen, std::string& problem);
