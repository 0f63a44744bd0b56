// Where the gallery starts when asked for the user's pictures.
#pragma once

#include <string>

// The user's Pictures folder as the XDG user directories name it
// (XDG_PICTURES_DIR in $XDG_CONFIG_HOME/user-dirs.dirs, ~/.config by
// default), when it is a folder; otherwise the home folder ($HOME), or "."
// without one.
std::string picturesFolder();
