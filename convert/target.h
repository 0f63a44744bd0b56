// Compile-time facts of the converter: the desktop's name limits and its
// screen in memory with the desktop's word-at-a-time screen write, so that a
// picture is drawn exactly as fast as the desktop draws it.
#pragma once

#include "platform/sdl/target.h"
